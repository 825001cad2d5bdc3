// TarvoxControl: its class information and the connection point of the
// event OnRecvData.
#include "core/tarvox_identity.h"
#include "win32/ansi_text.h"
#include "win32/tarvox_control.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

namespace id = identity;

}  // namespace

HRESULT TarvoxControl::GetClassInfo(ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const HRESULT hr = LoadTypeLibrary();
  if (FAILED(hr)) return hr;
  return m_TypeLibrary->GetTypeInfoOfGuid(CLSID_Tarvox, out);
}

HRESULT TarvoxControl::GetGUID(DWORD kind, GUID* out) {
  if (out == nullptr) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *out = GUID_NULL;
    return E_INVALIDARG;
  }
  *out = DIID__DTarvoxEvents;
  return S_OK;
}

HRESULT TarvoxControl::EnumConnectionPoints(IEnumConnectionPoints** out) {
  return NewConnectionPointEnumerator(&m_Events, out);
}

HRESULT TarvoxControl::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(riid, DIID__DTarvoxEvents)) return CONNECT_E_NOCONNECTION;
  m_Events.AddRef();
  *out = &m_Events;
  return S_OK;
}

void TarvoxControl::FireRecvData(std::string_view recv_data) {
  // A frozen host does not take events now; they are not kept for later.
  if (m_FrozenEvents > 0) return;
  const ComPtr<IDispatch> keep = ComPtr<IDispatch>::Share(static_cast<IDispatch*>(this));
  BSTR text = ToBstr(recv_data);
  if (text == nullptr) return;
  m_Events.Fire(id::kDispidOnRecvData, text);
  ::SysFreeString(text);
}

}  // namespace tarvox::win32
