// TarvoxControl: the embedding in its host (IOleObject, IOleControl).
#include "core/tarvox_identity.h"
#include "win32/tarvox_control.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

namespace id = identity;

}  // namespace

HRESULT TarvoxControl::SetClientSite(IOleClientSite* site) {
  if (site == nullptr) InPlaceDeactivate();
  m_ClientSite = ComPtr<IOleClientSite>::Share(site);
  return S_OK;
}

HRESULT TarvoxControl::GetClientSite(IOleClientSite** out) {
  if (out == nullptr) return E_POINTER;
  *out = ComPtr<IOleClientSite>(m_ClientSite).Detach();
  return S_OK;
}

HRESULT TarvoxControl::SetHostNames(LPCOLESTR /*app*/, LPCOLESTR /*object*/) { return S_OK; }

HRESULT TarvoxControl::Close(DWORD /*save_option*/) { return InPlaceDeactivate(); }

HRESULT TarvoxControl::SetMoniker(DWORD /*which*/, IMoniker* /*moniker*/) { return E_NOTIMPL; }

HRESULT TarvoxControl::GetMoniker(DWORD assign, DWORD which, IMoniker** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!m_ClientSite) return E_UNEXPECTED;
  return m_ClientSite->GetMoniker(assign, which, out);
}

HRESULT TarvoxControl::InitFromData(IDataObject* /*data*/, BOOL /*creation*/, DWORD /*reserved*/) {
  return E_NOTIMPL;
}

HRESULT TarvoxControl::GetClipboardData(DWORD /*reserved*/, IDataObject** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT TarvoxControl::DoVerb(LONG verb, LPMSG /*msg*/, IOleClientSite* /*site*/, LONG /*index*/, HWND parent,
                              LPCRECT /*rect*/) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE: return InPlaceActivate();
    case OLEIVERB_HIDE:
      if (m_Window != nullptr) ::ShowWindow(m_Window, SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES: return ShowProperties(parent);
    default:
      if (verb > 0) {
        // An unknown verb of the object's own is taken for the primary one.
        const HRESULT hr = InPlaceActivate();
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
}

HRESULT TarvoxControl::ShowProperties(HWND parent) {
  IUnknown* object = static_cast<IDispatch*>(this);
  CLSID page = PropertyPageClsid();
  return ::OleCreatePropertyFrame(parent != nullptr ? parent : OwnerWindow(), 0, 0, L"Tarvox Control", 1,
                                  &object, 1, &page, LOCALE_USER_DEFAULT, 0, nullptr);
}

// The verbs and the user type are the registry's (the control registers no
// verbs of its own).
HRESULT TarvoxControl::EnumVerbs(IEnumOLEVERB** out) { return ::OleRegEnumVerbs(CLSID_Tarvox, out); }

HRESULT TarvoxControl::Update() { return S_OK; }

HRESULT TarvoxControl::IsUpToDate() { return S_OK; }

HRESULT TarvoxControl::GetUserClassID(CLSID* out) {
  if (out == nullptr) return E_POINTER;
  *out = CLSID_Tarvox;
  return S_OK;
}

HRESULT TarvoxControl::GetUserType(DWORD form, LPOLESTR* out) {
  return ::OleRegGetUserType(CLSID_Tarvox, form, out);
}

HRESULT TarvoxControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size->cx <= 0 || size->cy <= 0) return E_INVALIDARG;
  m_State.extent_cx = size->cx;
  m_State.extent_cy = size->cy;
  m_Dirty = true;
  return S_OK;
}

HRESULT TarvoxControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  size->cx = m_State.extent_cx;
  size->cy = m_State.extent_cy;
  return S_OK;
}

HRESULT TarvoxControl::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!m_AdviseHolder) {
    const HRESULT hr = ::CreateOleAdviseHolder(m_AdviseHolder.Out());
    if (FAILED(hr)) return hr;
  }
  return m_AdviseHolder->Advise(sink, connection);
}

HRESULT TarvoxControl::Unadvise(DWORD connection) {
  if (!m_AdviseHolder) return OLE_E_NOCONNECTION;
  return m_AdviseHolder->Unadvise(connection);
}

HRESULT TarvoxControl::EnumAdvise(IEnumSTATDATA** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!m_AdviseHolder) return S_OK;
  return m_AdviseHolder->EnumAdvise(out);
}

HRESULT TarvoxControl::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? id::kMiscStatus : 0;
  return S_OK;
}

HRESULT TarvoxControl::SetColorScheme(LOGPALETTE* /*palette*/) { return E_NOTIMPL; }

// ---- IOleControl ---------------------------------------------------------------

HRESULT TarvoxControl::GetControlInfo(CONTROLINFO* info) {
  if (info == nullptr) return E_POINTER;
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  // No mnemonics, and the Enter key is the host's.
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT TarvoxControl::OnMnemonic(MSG* /*msg*/) { return S_OK; }

HRESULT TarvoxControl::OnAmbientPropertyChange(DISPID /*id*/) { return S_OK; }

HRESULT TarvoxControl::FreezeEvents(BOOL freeze) {
  if (freeze != FALSE) {
    ++m_FrozenEvents;
  } else if (m_FrozenEvents > 0) {
    --m_FrozenEvents;
  }
  return S_OK;
}

}  // namespace tarvox::win32
