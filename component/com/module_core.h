// The module's core: its lock count, the type-information lock and the termination list.
//
// The objects of the component, the connection-point enumerators and the dispatch
// machinery reach these through ComModule() without knowing the server frame; the server
// module starts the core at module start and stops it at module stop.
#pragma once

#include <windows.h>

namespace tarnix {

using TerminationCallback = void (*)(DWORD_PTR argument);

class ModuleCore {
 public:
  // Sets the lock count to 0, empties the termination list, initialises the lock.
  void Start();
  // Deletes the lock, then runs and frees the termination callbacks, newest first. Runs on
  // the single thread of process detach.
  void Stop();

  // The lock count decides whether the DLL may be unloaded: every living object and
  // enumerator, every client reference to a cached class object and every unbalanced
  // LockServer(TRUE) holds one.
  LONG Lock() { return InterlockedIncrement(&lockCount_); }
  LONG Unlock() { return InterlockedDecrement(&lockCount_); }
  LONG LockCount() const { return lockCount_; }

  // Guards the termination list and the one-time loading of dispatch type information.
  void EnterTypeInfoLock() { EnterCriticalSection(&typeInfoLock_); }
  void LeaveTypeInfoLock() { LeaveCriticalSection(&typeInfoLock_); }

  // Links a callback in at the front of the termination list, holding the type-information
  // lock; E_OUTOFMEMORY when no node can be allocated.
  HRESULT AddTerminationCallback(TerminationCallback callback, DWORD_PTR argument);

 private:
  struct TerminationNode {
    TerminationCallback callback;
    DWORD_PTR argument;
    TerminationNode* next;
  };

  volatile LONG lockCount_ = 0;
  CRITICAL_SECTION typeInfoLock_{};
  bool lockReady_ = false;
  TerminationNode* terminationList_ = nullptr;
};

// The DLL's one module core.
ModuleCore& ComModule();

}  // namespace tarnix
