// The ActiveX control: the COM object a page creates by CLSID or ProgID.
// It gives the page the dispatch interface _DTarvox (ReqVan, ReqLastData,
// AboutBox) and the event OnRecvData through its connection point, and it
// gives its host what an embedded control needs: a site, in-place
// activation with its own window (whose 200 ms timer drives the polling),
// drawing, persistence, a property page and the safety answers. The work
// behind the methods and the event is CTarvoxCtrl's, in control/core.
// Each group of interfaces is realised in a file of its own, named below.
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <memory>

#include "core/tarvox_ctrl.h"
#include "core/tarvox_ports.h"
#include "win32/com_ptr.h"
#include "win32/event_connection.h"
#include "win32/persisted_state.h"

namespace tarvox::win32 {

class TarvoxControl final : public IDispatch,
                            public IProvideClassInfo2,
                            public IConnectionPointContainer,
                            public IOleObject,
                            public IOleInPlaceObject,
                            public IOleControl,
                            public IViewObject2,
                            public IPersistStreamInit,
                            public IPersistPropertyBag,
                            public ISpecifyPropertyPages,
                            public IObjectSafety,
                            private IControlWindow,
                            private IEventSink,
                            private IMessageBox,
                            private ITrace {
 public:
  // The control factory's creation.
  static HRESULT Create(REFIID riid, void** out);

  TarvoxControl(const TarvoxControl&) = delete;
  TarvoxControl& operator=(const TarvoxControl&) = delete;

  // IUnknown (tarvox_control.cpp)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch (_DTarvox; tarvox_control_dispatch.cpp)
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

  // IProvideClassInfo2 (tarvox_control_events.cpp)
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* out) override;

  // IConnectionPointContainer (tarvox_control_events.cpp)
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

  // IOleObject (tarvox_control_embedding.cpp)
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** out) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  HRESULT STDMETHODCALLTYPE Close(DWORD save_option) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** out) override;
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IDataObject** out) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                                   LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* out) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* out) override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) override;

  // IOleWindow, IOleInPlaceObject (tarvox_control_window.cpp)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) override;
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override;
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;

  // IOleControl (tarvox_control_embedding.cpp)
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* msg) override;
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID id) override;
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;

  // IViewObject, IViewObject2 (tarvox_control_drawing.cpp)
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                                 HDC target, HDC draw, LPCRECTL bounds, LPCRECTL window_bounds,
                                 BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR), ULONG_PTR cont_arg) override;
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                                        HDC target, LOGPALETTE** out) override;
  HRESULT STDMETHODCALLTYPE Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) override;
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD freeze) override;
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** out) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device,
                                      LPSIZEL size) override;

  // IPersist, IPersistStreamInit, IPersistPropertyBag (tarvox_control_persistence.cpp)
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override;
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clear_dirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;

  // ISpecifyPropertyPages (tarvox_control_persistence.cpp)
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  // IObjectSafety (tarvox_control_safety.cpp)
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

 private:
  TarvoxControl();
  ~TarvoxControl();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HRESULT LoadTypeLibrary();
  HRESULT InPlaceActivate();
  HRESULT ShowProperties(HWND parent);
  void OnDraw(HDC dc, const RECT& bounds);
  HWND OwnerWindow() const;
  // The address of the page that hosts the control, from its site's
  // moniker; empty when there is none.
  std::wstring HostingPageUrl() const;
  bool HostingPageAllowed() const;
  HRESULT CallReqVan(DISPPARAMS* params, VARIANT* result, UINT* arg_error);
  HRESULT CallReqLastData(DISPPARAMS* params, VARIANT* result);
  HRESULT CallAboutBox(DISPPARAMS* params);

  // The control's logic reaches its window, its page and its user here.
  void SetTimer(unsigned id, unsigned period_ms) override;
  void KillTimer(unsigned id) override;
  void FireRecvData(std::string_view recv_data) override;
  void Show(std::string_view text) override;
  void Trace(std::string_view label, std::string_view text) override;

  LONG m_Refs = 1;
  DWORD m_Thread = 0;
  TarvoxModule& m_Module;
  EventConnectionPoint m_Events;
  std::unique_ptr<CTarvoxCtrl> m_Ctrl;

  ComPtr<ITypeLib> m_TypeLibrary;
  ComPtr<ITypeInfo> m_DispatchInfo;
  ComPtr<IOleClientSite> m_ClientSite;
  ComPtr<IOleInPlaceSite> m_InPlaceSite;
  ComPtr<IOleAdviseHolder> m_AdviseHolder;
  ComPtr<IAdviseSink> m_ViewSink;
  DWORD m_ViewSinkAspects = 0;
  DWORD m_ViewSinkFlags = 0;
  HWND m_Window = nullptr;
  bool m_InPlaceActive = false;
  long m_FrozenEvents = 0;
  bool m_Dirty = false;
  PersistedState m_State;
  // The safety options a host has enabled, per kind of interface.
  DWORD m_ScriptingSafety = 0;
  DWORD m_InitializingSafety = 0;
};

// The window class of the controls' windows, registered on first use.
void UnregisterControlWindowClass();

}  // namespace tarvox::win32
