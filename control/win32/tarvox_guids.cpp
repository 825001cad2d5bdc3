#include "win32/tarvox_guids.h"

#include <string>

#include "core/tarvox_identity.h"

namespace tarvox::win32 {

const CLSID& PropertyPageClsid() {
  static const CLSID clsid = [] {
    const std::string text = identity::kPropPageClsid;
    const std::wstring wide(text.begin(), text.end());
    CLSID parsed = GUID_NULL;
    ::CLSIDFromString(wide.c_str(), &parsed);
    return parsed;
  }();
  return clsid;
}

}  // namespace tarvox::win32
