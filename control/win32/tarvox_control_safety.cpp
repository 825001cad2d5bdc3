// TarvoxControl: the safety answers (IObjectSafety), given only on a page
// of an allowed origin.
#include <new>
#include <string>

#include "win32/page_origin.h"
#include "win32/tarvox_control.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

// The safety options that mean something for each kind of interface.
enum class SafetyKind { kNone, kScripting, kInitializing };

SafetyKind SafetyKindOf(REFIID riid) {
  if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID__DTarvox)) return SafetyKind::kScripting;
  if (IsEqualIID(riid, IID_IPersistPropertyBag) || IsEqualIID(riid, IID_IPersistStreamInit)) {
    return SafetyKind::kInitializing;
  }
  return SafetyKind::kNone;
}

DWORD SafetyOption(SafetyKind kind) {
  switch (kind) {
    case SafetyKind::kScripting: return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    case SafetyKind::kInitializing: return INTERFACESAFE_FOR_UNTRUSTED_DATA;
    case SafetyKind::kNone: break;
  }
  return 0;
}

std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

}  // namespace

std::wstring TarvoxControl::HostingPageUrl() const {
  if (!m_ClientSite) return {};
  ComPtr<IMoniker> moniker;
  if (FAILED(m_ClientSite->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.Out())) ||
      !moniker) {
    return {};
  }
  ComPtr<IBindCtx> context;
  if (FAILED(::CreateBindCtx(0, context.Out()))) return {};
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || name == nullptr) return {};
  std::wstring url(name);
  ::CoTaskMemFree(name);
  return url;
}

bool TarvoxControl::HostingPageAllowed() const {
  const std::wstring url = HostingPageUrl();
  if (url.empty()) return false;
  try {
    return PageAllowed(Utf8Of(url), InstalledAllowList());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

HRESULT TarvoxControl::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  const SafetyKind kind = SafetyKindOf(riid);
  if (kind == SafetyKind::kNone) return E_NOINTERFACE;
  // Safe only on a page of an allowed origin: elsewhere the control says
  // it supports no safe use at all.
  if (HostingPageAllowed()) *supported = SafetyOption(kind);
  *enabled = kind == SafetyKind::kScripting ? m_ScriptingSafety : m_InitializingSafety;
  return S_OK;
}

HRESULT TarvoxControl::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  const SafetyKind kind = SafetyKindOf(riid);
  if (kind == SafetyKind::kNone) return E_NOINTERFACE;
  const DWORD option = SafetyOption(kind);
  const DWORD wanted = mask & enabled;
  if ((wanted & ~option) != 0) return E_FAIL;  // an option this interface does not have
  if (wanted != 0 && !HostingPageAllowed()) return E_FAIL;
  DWORD& current = kind == SafetyKind::kScripting ? m_ScriptingSafety : m_InitializingSafety;
  current = (current & ~mask) | wanted;
  return S_OK;
}

}  // namespace tarvox::win32
