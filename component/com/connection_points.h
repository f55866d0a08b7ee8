// Connection points for an object that fires events to sinks (IConnectionPointContainer,
// IConnectionPoint): the sinks of one outgoing interface in a list of their own, a
// connection-point object over that list, and the enumerator of a container's points.
//
// The list belongs to the event source and outlives every connection-point object made for
// it (each such object holds a reference to the container). Advise keeps the sink's
// IDispatch (a sink that does not answer IDispatch is refused, CONNECT_E_CANNOTCONNECT);
// Unadvise gives it back. Fire takes a snapshot of the sinks under the list's lock and
// calls them without it, so a sink may advise, unadvise or call the source again. Every
// object here holds one module lock for its lifetime.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <mutex>
#include <utility>
#include <vector>

#include "component/com/com_ptr.h"

namespace tarnix {

class ConnectionSinks {
 public:
  ConnectionSinks() = default;
  ~ConnectionSinks();
  ConnectionSinks(const ConnectionSinks&) = delete;
  ConnectionSinks& operator=(const ConnectionSinks&) = delete;

  // S_OK with a cookie (never 0); CONNECT_E_CANNOTCONNECT, E_POINTER, E_OUTOFMEMORY.
  HRESULT Advise(IUnknown* sink, DWORD* cookie);
  // S_OK, or CONNECT_E_NOCONNECTION for a cookie that names no connection.
  HRESULT Unadvise(DWORD cookie);
  bool Empty();
  // The sinks now connected, each with a reference of the snapshot's own.
  std::vector<ComPtr<IDispatch>> Snapshot();

 private:
  std::mutex lock_;
  std::vector<std::pair<DWORD, ComPtr<IDispatch>>> sinks_;
  DWORD nextCookie_ = 1;
};

// A connection point of `container` for outgoing interface `iid` over `sinks`, with one
// reference for the caller. E_OUTOFMEMORY when it cannot be made.
HRESULT CreateConnectionPoint(IConnectionPointContainer* container, const IID& iid,
                              ConnectionSinks& sinks, IConnectionPoint** point);

// An enumerator over `points` (each AddRef'd by the enumerator), one reference for the
// caller.
HRESULT CreateConnectionPointEnum(const std::vector<IConnectionPoint*>& points,
                                  IEnumConnectionPoints** enumerator);

}  // namespace tarnix
