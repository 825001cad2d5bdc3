// The control's property page: dialog resource 200 with caption "General",
// which shows one line of text and exchanges nothing (the control has no
// properties of its own).
#pragma once

#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "win32/com_ptr.h"

namespace tarvox::win32 {

class TarvoxPropertyPage final : public IPropertyPage {
 public:
  // The page factory's creation.
  static HRESULT Create(REFIID riid, void** out);

  TarvoxPropertyPage(const TarvoxPropertyPage&) = delete;
  TarvoxPropertyPage& operator=(const TarvoxPropertyPage&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT STDMETHODCALLTYPE Show(UINT command) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override;
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR help_dir) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override;

 private:
  TarvoxPropertyPage();
  ~TarvoxPropertyPage();

  LONG m_Refs = 1;
  ComPtr<IPropertyPageSite> m_Site;
  std::vector<ComPtr<IUnknown>> m_Objects;
  HWND m_Dialog = nullptr;
};

}  // namespace tarvox::win32
