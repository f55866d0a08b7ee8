// The server module: one static record for the whole DLL.
//
// It holds the object map (the table of creatable classes), the object-map lock that makes
// each class object at most once, the library GUID, and the module's core (component/com):
// the lock count that decides whether the DLL may be unloaded, the type-information lock
// and the list of termination callbacks that module stop runs, newest first. The core
// lives in the COM layer so that the objects and the dispatch machinery reach it without
// knowing the server; the server module starts and stops it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "component/com/com_ptr.h"
#include "component/com/module_core.h"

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
  ComPtr<IUnknown> classObject;  // the cached class object; null until first asked for
  const char* (*objectDescription)();
  const void* (*categoryMap)();
  void (*startStop)(bool starting);
};

class ServerModule {
 public:
  // Module start: remembers the map, the instance and the library GUID, sets the lock
  // count to 0, initialises both locks and calls every entry's start hook.
  void Start(ObjectMapEntry* map, HINSTANCE instance, const GUID* libid);
  // Module stop: releases the cached class objects, calls the stop hooks, deletes the
  // locks, then runs and frees the termination callbacks, newest first.
  void Stop();

  LONG Lock() { return ComModule().Lock(); }
  LONG Unlock() { return ComModule().Unlock(); }
  LONG LockCount() const { return ComModule().LockCount(); }

  // Links a callback in at the front of the termination list; E_OUTOFMEMORY when no node
  // can be allocated.
  HRESULT AddTerminationCallback(TerminationCallback callback, DWORD_PTR argument) {
    return ComModule().AddTerminationCallback(callback, argument);
  }

  // Hands out the cached class object of `clsid`, making it on first demand.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

  void EnterTypeInfoLock() { ComModule().EnterTypeInfoLock(); }
  void LeaveTypeInfoLock() { ComModule().LeaveTypeInfoLock(); }

  HINSTANCE Instance() const { return instance_; }
  HINSTANCE ResourceInstance() const { return instance_; }
  HINSTANCE TypeLibInstance() const { return instance_; }
  const GUID& LibraryId() const { return libid_; }
  ObjectMapEntry* ObjectMap() const { return map_; }

 private:
  HINSTANCE instance_ = nullptr;
  ObjectMapEntry* map_ = nullptr;
  CRITICAL_SECTION objectMapLock_{};
  bool locksReady_ = false;
  GUID libid_{};
};

// The DLL's one server module.
ServerModule& Module();

}  // namespace tarnix
