// TarvoxControl: its drawing, into its window and for its host (IViewObject2).
#include "win32/tarvox_control.h"

namespace tarvox::win32 {

void TarvoxControl::OnDraw(HDC dc, const RECT& bounds) {
  ::FillRect(dc, &bounds, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::Ellipse(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
}

HRESULT TarvoxControl::Draw(DWORD aspect, LONG /*index*/, void* /*aspect_info*/, DVTARGETDEVICE* /*device*/,
                            HDC /*target*/, HDC draw, LPCRECTL bounds, LPCRECTL /*window_bounds*/,
                            BOOL(STDMETHODCALLTYPE* /*cont*/)(ULONG_PTR), ULONG_PTR /*cont_arg*/) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (draw == nullptr) return E_INVALIDARG;
  RECT rect = {};
  if (bounds != nullptr) {
    rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (m_Window != nullptr) {
    ::GetClientRect(m_Window, &rect);  // an active control draws into its own window
  } else {
    return E_INVALIDARG;
  }
  OnDraw(draw, rect);
  return S_OK;
}

HRESULT TarvoxControl::GetColorSet(DWORD /*aspect*/, LONG /*index*/, void* /*aspect_info*/,
                                   DVTARGETDEVICE* /*device*/, HDC /*target*/, LOGPALETTE** out) {
  if (out != nullptr) *out = nullptr;
  return S_FALSE;  // no palette of its own
}

HRESULT TarvoxControl::Freeze(DWORD /*aspect*/, LONG /*index*/, void* /*aspect_info*/, DWORD* /*freeze*/) {
  return E_NOTIMPL;
}

HRESULT TarvoxControl::Unfreeze(DWORD /*freeze*/) { return E_NOTIMPL; }

HRESULT TarvoxControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  m_ViewSink = ComPtr<IAdviseSink>::Share(sink);
  m_ViewSinkAspects = aspects;
  m_ViewSinkFlags = flags;
  return S_OK;
}

HRESULT TarvoxControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** out) {
  if (aspects != nullptr) *aspects = m_ViewSinkAspects;
  if (flags != nullptr) *flags = m_ViewSinkFlags;
  if (out != nullptr) *out = ComPtr<IAdviseSink>(m_ViewSink).Detach();
  return S_OK;
}

HRESULT TarvoxControl::GetExtent(DWORD aspect, LONG /*index*/, DVTARGETDEVICE* /*device*/, LPSIZEL size) {
  return GetExtent(aspect, size);
}

}  // namespace tarvox::win32
