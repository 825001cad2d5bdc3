// The control's outgoing interface: the connection point of _DTarvoxEvents,
// through which OnRecvData reaches every sink the page advised, and the
// enumerators that go with it.
#pragma once

#include <ocidl.h>

#include <vector>

#include "win32/com_ptr.h"

namespace tarvox::win32 {

class EventConnectionPoint final : public IConnectionPoint {
 public:
  // `owner` is the control: it holds this point and counts its references.
  EventConnectionPoint(IUnknown& owner, IConnectionPointContainer& container);
  ~EventConnectionPoint();
  EventConnectionPoint(const EventConnectionPoint&) = delete;
  EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

  // Calls the event `dispid` with one string argument on every sink, in the
  // order they were advised. A sink advised or unadvised by a handler
  // meanwhile counts from the next event on.
  void Fire(DISPID dispid, BSTR argument);
  std::size_t sink_count() const { return m_Sinks.size(); }
  // Lets every sink go (the control is going away).
  void UnadviseAll();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

 private:
  struct Sink {
    DWORD cookie;
    ComPtr<IDispatch> dispatch;
  };
  IUnknown& m_Owner;
  IConnectionPointContainer& m_Container;
  std::vector<Sink> m_Sinks;
  DWORD m_NextCookie = 1;
};

// An enumerator over the one connection point of a container.
HRESULT NewConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** out);

}  // namespace tarvox::win32
