// The server module: one static record for the whole DLL.
//
// It holds the object map (the table of creatable classes), the module's lock count (the
// count that decides whether the DLL may be unloaded), the object-map lock that makes each
// class object at most once, the type-information lock, the library GUID and the list of
// termination callbacks that module stop runs, newest first.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace tarnix {

// Makes an object of a class; `outer` is the controlling unknown of an aggregate or null.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
// Makes the class object of an entry, handing it the entry's instance creator.
using ClassObjectCreator = HRESULT (*)(InstanceCreator creator, REFIID riid, void** ppv);

// One class of the object map. The map ends with an entry whose `clsid` is null.
struct ObjectMapEntry {
  const CLSID* clsid;
  HRESULT (*updateRegistry)(BOOL registerMode);
  ClassObjectCreator createClassObject;
  InstanceCreator createInstance;
  IUnknown* classObject;  // the cached class object; null until first asked for
  const char* (*objectDescription)();
  const void* (*categoryMap)();
  void (*startStop)(bool starting);
};

using TerminationCallback = void (*)(DWORD_PTR argument);

class ServerModule {
 public:
  // Module start: remembers the map, the instance and the library GUID, sets the lock
  // count to 0, initialises both locks and calls every entry's start hook.
  void Start(ObjectMapEntry* map, HINSTANCE instance, const GUID* libid);
  // Module stop: releases the cached class objects, calls the stop hooks, deletes the
  // locks, then runs and frees the termination callbacks, newest first.
  void Stop();

  LONG Lock() { return InterlockedIncrement(&lockCount_); }
  LONG Unlock() { return InterlockedDecrement(&lockCount_); }
  LONG LockCount() const { return lockCount_; }

  // Links a callback in at the front of the termination list; E_OUTOFMEMORY when no node
  // can be allocated.
  HRESULT AddTerminationCallback(TerminationCallback callback, DWORD_PTR argument);

  // Hands out the cached class object of `clsid`, making it on first demand.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

  void EnterTypeInfoLock() { EnterCriticalSection(&typeInfoLock_); }
  void LeaveTypeInfoLock() { LeaveCriticalSection(&typeInfoLock_); }

  HINSTANCE Instance() const { return instance_; }
  HINSTANCE ResourceInstance() const { return instance_; }
  HINSTANCE TypeLibInstance() const { return instance_; }
  const GUID& LibraryId() const { return libid_; }
  ObjectMapEntry* ObjectMap() const { return map_; }

 private:
  struct TerminationNode {
    TerminationCallback callback;
    DWORD_PTR argument;
    TerminationNode* next;
  };

  HINSTANCE instance_ = nullptr;
  ObjectMapEntry* map_ = nullptr;
  volatile LONG lockCount_ = 0;
  CRITICAL_SECTION objectMapLock_{};
  CRITICAL_SECTION typeInfoLock_{};
  bool locksReady_ = false;
  GUID libid_{};
  TerminationNode* terminationList_ = nullptr;
};

// The DLL's one server module.
ServerModule& Module();

}  // namespace tarnix
