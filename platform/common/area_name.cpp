#include "common/area_name.h"

#include <cstdlib>

#include "rurivo/shared.h"

namespace platform::common {

std::string NamespacedAreaName(std::string_view prefix, std::string_view name) {
  std::string object_name(prefix);
  if (const char* ns = std::getenv(rurivo::kNamespaceEnv); ns != nullptr) object_name += ns;
  object_name.append(name);
  return object_name;
}

AreaNameCheck CheckAreaName(std::string_view name, char separator, std::size_t longest) {
  if (name.empty() || name.find(separator) != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return AreaNameCheck::kInvalid;
  }
  return name.size() > longest ? AreaNameCheck::kTooLong : AreaNameCheck::kUsable;
}

bool UsableAreaSize(std::size_t size, std::size_t largest) { return size != 0 && size <= largest; }

}  // namespace platform::common
