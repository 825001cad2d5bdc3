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
      : items_(std::move(items)), at_(at) {
    for (Item& item : items_) Hold(item);
    ObjectCreated();
  }
  ~SnapshotEnumerator() {
    for (Item& item : items_) Drop(item);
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
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < items_.size()) {
      out[n] = items_[at_++];
      Hold(out[n]);
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const std::size_t left = items_.size() - at_;
    if (count > left) {
      at_ = items_.size();
      return S_FALSE;
    }
    at_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) SnapshotEnumerator(items_, at_);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  static void Hold(CONNECTDATA& item) { item.pUnk->AddRef(); }
  static void Drop(CONNECTDATA& item) { item.pUnk->Release(); }
  static void Hold(IConnectionPoint*& item) { item->AddRef(); }
  static void Drop(IConnectionPoint*& item) { item->Release(); }

  LONG refs_ = 1;
  std::vector<Item> items_;
  std::size_t at_ = 0;
};

using ConnectionsEnumerator = SnapshotEnumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;
using PointsEnumerator =
    SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;

}  // namespace

EventConnectionPoint::EventConnectionPoint(IUnknown& owner, IConnectionPointContainer& container)
    : owner_(owner), container_(container) {}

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

ULONG EventConnectionPoint::AddRef() { return owner_.AddRef(); }
ULONG EventConnectionPoint::Release() { return owner_.Release(); }

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = DIID__DTarvoxEvents;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  container_.AddRef();
  *out = &container_;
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
    sinks_.push_back({next_cookie_, dispatch});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = next_cookie_++;
  return S_OK;
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->cookie == cookie) {
      // The sink is let go after it has left the list: its release may
      // call back into the control.
      ComPtr<IDispatch> leaving = std::move(it->dispatch);
      sinks_.erase(it);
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
    for (const Sink& sink : sinks_) items.push_back({sink.dispatch.get(), sink.cookie});
    *out = new ConnectionsEnumerator(std::move(items));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void EventConnectionPoint::Fire(DISPID dispid, BSTR argument) {
  std::vector<ComPtr<IDispatch>> targets;
  try {
    for (const Sink& sink : sinks_) targets.push_back(sink.dispatch);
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
  leaving.swap(sinks_);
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
