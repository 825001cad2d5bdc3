// TarvoxControl: the dispatch interface _DTarvox and its methods ReqVan,
// ReqLastData and AboutBox.
#include <new>
#include <string>

#include "core/tarvox_identity.h"
#include "win32/about_box.h"
#include "win32/ansi_text.h"
#include "win32/dll_module.h"
#include "win32/tarvox_control.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

namespace id = identity;

HRESULT NoArguments(const DISPPARAMS* params) {
  if (params == nullptr) return S_OK;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

}  // namespace

HRESULT TarvoxControl::LoadTypeLibrary() {
  if (m_DispatchInfo) return S_OK;
  // TYPELIB 1 of the module itself, whether it is registered or not.
  HRESULT hr = ::LoadTypeLibEx(ModulePathWide().c_str(), REGKIND_NONE, m_TypeLibrary.Out());
  if (FAILED(hr)) return hr;
  hr = m_TypeLibrary->GetTypeInfoOfGuid(DIID__DTarvox, m_DispatchInfo.Out());
  return hr;
}

HRESULT TarvoxControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TarvoxControl::GetTypeInfo(UINT index, LCID /*lcid*/, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  const HRESULT hr = LoadTypeLibrary();
  if (FAILED(hr)) return hr;
  *out = ComPtr<ITypeInfo>(m_DispatchInfo).Detach();
  return S_OK;
}

HRESULT TarvoxControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID /*lcid*/, DISPID* ids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const HRESULT hr = LoadTypeLibrary();
  if (FAILED(hr)) return hr;
  return m_DispatchInfo->GetIDsOfNames(names, count, ids);
}

HRESULT TarvoxControl::Invoke(DISPID member, REFIID riid, LCID /*lcid*/, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* /*exception*/, UINT* arg_error) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // The control has methods only: a property of that name is not there.
  if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  // A handler the call runs may let the page release the control.
  const ComPtr<IDispatch> keep = ComPtr<IDispatch>::Share(static_cast<IDispatch*>(this));
  try {
    switch (member) {
      case id::kDispidReqVan: return CallReqVan(params, result, arg_error);
      case id::kDispidReqLastData: return CallReqLastData(params, result);
      case id::kDispidAboutBox: return CallAboutBox(params);
      default: return DISP_E_MEMBERNOTFOUND;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TarvoxControl::CallReqVan(DISPPARAMS* params, VARIANT* result, UINT* arg_error) {
  if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  VARIANT text;
  ::VariantInit(&text);
  if (FAILED(::VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
    if (arg_error != nullptr) *arg_error = 0;
    return DISP_E_TYPEMISMATCH;
  }
  // One more UTF-16 unit than the longest request is enough to tell a
  // request that is too long (each unit gives at least one byte).
  const std::string request = ToAnsi(text.bstrVal, ::SysStringLen(text.bstrVal), kMaxRequestChars + 1);
  ::VariantClear(&text);
  const std::int32_t answer = m_Ctrl->ReqVan(request);
  if (result != nullptr) {
    ::VariantInit(result);
    result->vt = VT_I4;
    result->lVal = answer;
  }
  return S_OK;
}

HRESULT TarvoxControl::CallReqLastData(DISPPARAMS* params, VARIANT* result) {
  if (const HRESULT hr = NoArguments(params); FAILED(hr)) return hr;
  const std::string last = m_Ctrl->ReqLastData();
  if (result == nullptr) return S_OK;
  ::VariantInit(result);
  BSTR text = ToBstr(last);
  if (text == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = text;
  return S_OK;
}

HRESULT TarvoxControl::CallAboutBox(DISPPARAMS* params) {
  if (const HRESULT hr = NoArguments(params); FAILED(hr)) return hr;
  ShowAboutBox(OwnerWindow());
  return S_OK;
}

HWND TarvoxControl::OwnerWindow() const {
  if (m_Window != nullptr) return ::GetAncestor(m_Window, GA_ROOT);
  if (m_InPlaceSite) {
    HWND site_window = nullptr;
    if (SUCCEEDED(m_InPlaceSite->GetWindow(&site_window))) return site_window;
  }
  return ::GetActiveWindow();
}

}  // namespace tarvox::win32
