#include "win32/event_connection.h"

#include <olectl.h>

#include <new>

#include "win32/dll_module.h"
#include "win32/tarvox_guids.h"

namespace tarvox::win32 {
namespace {

// A reference-counted enumerator over a snapshot of items. `Item` is
// CONNECTDATA or IConnectionPoint*; each item holds one reference.
template <typename Interface, typename Item, const IID& kIid>
class SnapshotEnumerator final : public Interface {
 public:
  explicit SnapshotEnumerator(std::vector<Item> items, std::size_t at = 0)
      : m_Items(std::move(items)), m_At(at) {
    for (Item& item : m_Items) Hold(item);
    ObjectCreated();
  }
  ~SnapshotEnumerator() {
    for (Item& item : m_Items) Drop(item);
    ObjectDestroyed();
  }
  SnapshotEnumerator(const SnapshotEnumerator&) = delete;
  SnapshotEnumerator& operator=(const SnapshotEnumerator&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_Refs)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&m_Refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_At < m_Items.size()) {
      out[n] = m_Items[m_At++];
      Hold(out[n]);
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const std::size_t left = m_Items.size() - m_At;
    if (count > left) {
      m_At = m_Items.size();
      return S_FALSE;
    }
    m_At += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_At = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) SnapshotEnumerator(m_Items, m_At);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  static void Hold(CONNECTDATA& item) { item.pUnk->AddRef(); }
  static void Drop(CONNECTDATA& item) { item.pUnk->Release(); }
  static void Hold(IConnectionPoint*& item) { item->AddRef(); }
  static void Drop(IConnectionPoint*& item) { item->Release(); }

  LONG m_Refs = 1;
  std::vector<Item> m_Items;
  std::size_t m_At = 0;
};

using ConnectionsEnumerator = SnapshotEnumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;
using PointsEnumerator =
    SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;

}  // namespace

EventConnectionPoint::EventConnectionPoint(IUnknown& owner, IConnectionPointContainer& container)
    : m_Owner(owner), m_Container(container) {}

EventConnectionPoint::~EventConnectionPoint() = default;

HRESULT EventConnectionPoint::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG EventConnectionPoint::AddRef() { return m_Owner.AddRef(); }
ULONG EventConnectionPoint::Release() { return m_Owner.Release(); }

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = DIID__DTarvoxEvents;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  m_Container.AddRef();
  *out = &m_Container;
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  ComPtr<IDispatch> dispatch;
  // A sink of the event interface itself, or any dispatch interface.
  if (FAILED(sink->QueryInterface(DIID__DTarvoxEvents, dispatch.OutVoid())) &&
      FAILED(sink->QueryInterface(IID_IDispatch, dispatch.OutVoid()))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  try {
    m_Sinks.push_back({m_NextCookie, dispatch});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = m_NextCookie++;
  return S_OK;
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = m_Sinks.begin(); it != m_Sinks.end(); ++it) {
    if (it->cookie == cookie) {
      // The sink is let go after it has left the list: its release may
      // call back into the control.
      ComPtr<IDispatch> leaving = std::move(it->dispatch);
      m_Sinks.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<CONNECTDATA> items;
    for (const Sink& sink : m_Sinks) items.push_back({sink.dispatch.get(), sink.cookie});
    *out = new ConnectionsEnumerator(std::move(items));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void EventConnectionPoint::Fire(DISPID dispid, BSTR argument) {
  std::vector<ComPtr<IDispatch>> targets;
  try {
    for (const Sink& sink : m_Sinks) targets.push_back(sink.dispatch);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (const ComPtr<IDispatch>& target : targets) {
    VARIANTARG arg;
    ::VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = argument;  // the caller owns it; a sink must not free it
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    target->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                   nullptr);
  }
}

void EventConnectionPoint::UnadviseAll() {
  std::vector<Sink> leaving;
  leaving.swap(m_Sinks);
}

HRESULT NewConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = new PointsEnumerator(std::vector<IConnectionPoint*>{point});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace tarvox::win32
