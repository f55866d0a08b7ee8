/*
 * Lets clients subscribe to a source's events through COM connection points. Advise and Unadvise
 * on a ConnectionPoint pass straight to the source's ConnectionSinks, whose mutex guards both the
 * entries and the cookie counter. The point stores no sinks, only a reference to the list and a
 * counted reference to the container that has to keep that list alive. ConnectionPointEnum walks
 * its own vector of points and takes no lock. The two Create functions build these objects and
 * hand over the first reference.
 */
#include "component/com/connection_points.h"

#include <olectl.h>

#include <new>

#include "component/com/module_core.h"
#include "component/com/reference_count.h"

namespace tarnix {

ConnectionSinks::~ConnectionSinks() = default;

// The sink is queried before the lock is taken, since QueryInterface runs the sink's code, which
// may call back into this list, and the mutex is not recursive.
HRESULT ConnectionSinks::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  IDispatch* queried = nullptr;  // what a failed query wrote is not taken for a reference
  // A query that reports success but leaves a null pointer is refused too; Unadvise relies on
  // stored sinks being non-null.
  if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&queried))) || queried == nullptr)
    return CONNECT_E_CANNOTCONNECT;
  ComPtr<IDispatch> dispatch = Adopt(queried);
  std::lock_guard<std::mutex> held(lock_);
  try {
    // The entry goes in empty and receives its reference by Swap, which cannot fail. If the vector
    // cannot grow, the list is unchanged and `dispatch` gives its reference back after the unlock,
    // being declared before the guard.
    sinks_.emplace_back(nextCookie_, ComPtr<IDispatch>());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  sinks_.back().second.Swap(dispatch);
  *cookie = nextCookie_++;
  // After cookie 0xFFFFFFFF the counter wraps to 0, the value that a failed Advise leaves in the
  // caller's variable, so it moves on to 1.
  if (nextCookie_ == 0) nextCookie_ = 1;
  return S_OK;
}

HRESULT ConnectionSinks::Unadvise(DWORD cookie) {
  ComPtr<IDispatch> gone;
  {
    std::lock_guard<std::mutex> held(lock_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first != cookie) continue;
      // The reference leaves the entry before the erase, so this sink is not released while the
      // mutex is held.
      gone.Swap(it->second);
      sinks_.erase(it);
      break;
    }
  }
  // A null pointer doubles as "not found", because Advise stores no null sink.
  if (!gone) return CONNECT_E_NOCONNECTION;
  gone.Reset();  // outside the lock: the sink's release may call back
  return S_OK;
}

// The answer holds only for the moment of the lock; another thread may advise or unadvise before
// the caller acts on it.
bool ConnectionSinks::Empty() {
  std::lock_guard<std::mutex> held(lock_);
  return sinks_.empty();
}

// A sink that is unadvised after this returns stays alive until the returned vector goes, so the
// caller may still be calling it then.
std::vector<ComPtr<IDispatch>> ConnectionSinks::Snapshot() {
  std::vector<ComPtr<IDispatch>> out;
  std::lock_guard<std::mutex> held(lock_);
  out.reserve(sinks_.size());  // may throw std::bad_alloc before any reference is taken
  for (auto& entry : sinks_) out.push_back(entry.second);
  return out;
}

namespace {

// `sinks_` is a plain reference, valid only while its owner lives; `container_` provides for that
// by keeping the container alive.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* container, const IID& iid, ConnectionSinks& sinks)
      : container_(container), iid_(iid), sinks_(sinks) {
    ComModule().Lock();
  }
  ~ConnectionPoint() {
    // Released explicitly, because members are destroyed only after the destructor's body: the
    // module lock must still be held while the container's release runs.
    container_.Reset();
    ComModule().Unlock();
  }
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IConnectionPoint)) {
      *ppv = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refCount_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refCount_.Release(this); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
    if (container == nullptr) return E_POINTER;
    return container_.CopyTo(container);
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** enumerator) override {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    return E_NOTIMPL;  // allowed for a connection point; the sinks are the source's
  }

 private:
  ComPtr<IConnectionPointContainer> container_;
  IID iid_;
  ConnectionSinks& sinks_;
  ReferenceCount refCount_;
};

// `position_` stays between 0 and the number of points, a bound that the subtraction in Skip
// depends on.
class ConnectionPointEnum final : public IEnumConnectionPoints {
 public:
  ConnectionPointEnum() { ComModule().Lock(); }
  ~ConnectionPointEnum() {
    // The points go before the module lock does, so that their own release code runs while the
    // module is still held.
    points_.clear();
    ComModule().Unlock();
  }
  ConnectionPointEnum(const ConnectionPointEnum&) = delete;
  ConnectionPointEnum& operator=(const ConnectionPointEnum&) = delete;

  // Takes its own reference to each point.
  template <typename Points>
  void Hold(const Points& points, std::size_t position) {
    // Accepts raw pointers from the factory and ComPtrs from Clone. The assignment may throw
    // std::bad_alloc, which both callers catch.
    points_.assign(points.begin(), points.end());
    position_ = position;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IEnumConnectionPoints)) {
      *ppv = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refCount_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refCount_.Release(this); }

  // Hands out up to `count` points, each with a reference that the caller must release. With three
  // points and the position at 2, a request for two gives one point, a null in the second place
  // and S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (count > 0 && out == nullptr) return E_POINTER;
    // Without `fetched`, a caller asking for several could not learn how many arrived; for a
    // single one, S_OK or S_FALSE tells.
    if (count > 1 && fetched == nullptr) return E_POINTER;
    ULONG got = 0;
    while (got < count && position_ < points_.size()) {
      points_[position_++].CopyTo(&out[got]);
      ++got;
    }
    for (ULONG i = got; i < count; ++i) out[i] = nullptr;
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Comparing with what is left avoids an overflowing sum. From position 1 of three points,
    // Skip(2) reaches the end with S_OK, while Skip(5) stops there with S_FALSE.
    const std::size_t left = points_.size() - position_;
    if (count > left) {
      position_ = points_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The copy starts at the current position, then moves independently of this enumerator.
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** enumerator) override {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    auto* copy = new (std::nothrow) ConnectionPointEnum();
    if (copy == nullptr) return E_OUTOFMEMORY;
    try {
      copy->Hold(points_, position_);
    } catch (const std::bad_alloc&) {
      // No reference has been handed out yet, so a plain delete is right; the destructor also
      // gives back the module lock.
      delete copy;
      return E_OUTOFMEMORY;
    }
    copy->AddRef();
    *enumerator = copy;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IConnectionPoint>> points_;
  std::size_t position_ = 0;
  ReferenceCount refCount_;
};

}  // namespace

// `sinks` is kept by reference, not copied, so it must belong to `container` or live at least as
// long.
HRESULT CreateConnectionPoint(IConnectionPointContainer* container, const IID& iid,
                              ConnectionSinks& sinks, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  auto* made = new (std::nothrow) ConnectionPoint(container, iid, sinks);
  if (made == nullptr) return E_OUTOFMEMORY;
  // This first reference is the caller's and is what keeps the object alive once the function
  // returns.
  made->AddRef();
  *point = made;
  return S_OK;
}

// The raw pointers are only borrowed and must stay valid until this returns. An empty list is
// accepted: asking its enumerator for one point gives S_FALSE.
HRESULT CreateConnectionPointEnum(const std::vector<IConnectionPoint*>& points,
                                  IEnumConnectionPoints** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  auto* made = new (std::nothrow) ConnectionPointEnum();
  if (made == nullptr) return E_OUTOFMEMORY;
  try {
    made->Hold(points, 0);
  } catch (const std::bad_alloc&) {
    delete made;
    return E_OUTOFMEMORY;
  }
  made->AddRef();
  *enumerator = made;
  return S_OK;
}

}  // namespace tarnix
