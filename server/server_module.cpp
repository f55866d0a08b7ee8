#include "server/server_module.h"

namespace tarnix {

ServerModule& Module() {
  static ServerModule module;
  return module;
}

void ServerModule::Start(ObjectMapEntry* map, HINSTANCE instance, const GUID* libid) {
  map_ = map;
  instance_ = instance;
  ComModule().Start();  // lock count 0, termination list empty, type-information lock
  InitializeCriticalSection(&objectMapLock_);
  locksReady_ = true;
  for (ObjectMapEntry* entry = map_; entry != nullptr && entry->clsid != nullptr; ++entry) {
    if (entry->startStop != nullptr) entry->startStop(true);
  }
  if (libid != nullptr) libid_ = *libid;
}

void ServerModule::Stop() {
  for (ObjectMapEntry* entry = map_; entry != nullptr && entry->clsid != nullptr; ++entry) {
    entry->classObject.Reset();
    if (entry->startStop != nullptr) entry->startStop(false);
  }
  if (locksReady_) {
    DeleteCriticalSection(&objectMapLock_);
    locksReady_ = false;
  }
  ComModule().Stop();  // deletes the type-information lock, then runs the callbacks
}

HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  for (ObjectMapEntry* entry = map_; entry != nullptr && entry->clsid != nullptr; ++entry) {
    if (entry->createClassObject == nullptr || !InlineIsEqualGUID(*entry->clsid, clsid)) continue;
    if (!entry->classObject) {
      EnterCriticalSection(&objectMapLock_);
      if (!entry->classObject) {
        hr = entry->createClassObject(entry->createInstance, IID_IUnknown,
                                      reinterpret_cast<void**>(entry->classObject.GetAddressOf()));
      }
      LeaveCriticalSection(&objectMapLock_);
    }
    if (entry->classObject) hr = entry->classObject->QueryInterface(riid, ppv);
    break;
  }
  if (*ppv == nullptr && hr == S_OK) hr = CLASS_E_CLASSNOTAVAILABLE;
  return hr;
}

}  // namespace tarnix
