// TarvoxControl: persistence (IPersistStreamInit, IPersistPropertyBag) and
// the property page (ISpecifyPropertyPages).
#include <string>
#include <utility>

#include "core/tarvox_identity.h"
#include "win32/tarvox_control.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

namespace id = identity;

}  // namespace

HRESULT TarvoxControl::GetClassID(CLSID* out) {
  if (out == nullptr) return E_POINTER;
  *out = CLSID_Tarvox;
  return S_OK;
}

HRESULT TarvoxControl::IsDirty() { return m_Dirty ? S_OK : S_FALSE; }

HRESULT TarvoxControl::Load(LPSTREAM stream) {
  if (stream == nullptr) return E_POINTER;
  std::uint8_t bytes[kPersistedStreamBytes] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
  if (FAILED(hr)) return hr;
  PersistedState loaded = m_State;
  if (!DecodeState(bytes, read, loaded)) return E_FAIL;
  m_State = loaded;
  m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (stream == nullptr) return E_POINTER;
  const auto bytes = EncodeState(m_State);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != bytes.size()) return STG_E_MEDIUMFULL;
  if (clear_dirty != FALSE) m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = kPersistedStreamBytes;
  return S_OK;
}

HRESULT TarvoxControl::InitNew() {
  m_State = PersistedState{};
  m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::Load(IPropertyBag* bag, IErrorLog* /*log*/) {
  if (bag == nullptr) return E_POINTER;
  PersistedState loaded = m_State;
  for (const char* name : {kVersionProperty, kExtentXProperty, kExtentYProperty, kStockPropsProperty}) {
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    VARIANT value;
    ::VariantInit(&value);
    // A value that is missing or no number leaves the default in place.
    if (SUCCEEDED(bag->Read(wide.c_str(), &value, nullptr)) &&
        SUCCEEDED(::VariantChangeType(&value, &value, 0, VT_I4))) {
      MergeProperty(name, value.lVal, loaded);
    }
    ::VariantClear(&value);
  }
  m_State = loaded;
  m_Dirty = false;
  return S_OK;
}

HRESULT TarvoxControl::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL /*save_all*/) {
  if (bag == nullptr) return E_POINTER;
  const std::pair<const wchar_t*, std::int32_t> values[] = {
      {L"_Version", static_cast<std::int32_t>(id::kControlVersion)},
      {L"_ExtentX", m_State.extent_cx},
      {L"_ExtentY", m_State.extent_cy},
      {L"_StockProps", 0},
  };
  for (const auto& [name, number] : values) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    const HRESULT hr = bag->Write(name, &value);
    if (FAILED(hr)) return hr;
  }
  if (clear_dirty != FALSE) m_Dirty = false;
  return S_OK;
}

// ---- The property page ---------------------------------------------------------

HRESULT TarvoxControl::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(::CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  pages->pElems[0] = PropertyPageClsid();
  pages->cElems = 1;
  return S_OK;
}

}  // namespace tarvox::win32
