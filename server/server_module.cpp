#include "server/server_module.h"

#include <new>

namespace tarnix {

ServerModule& Module() {
  static ServerModule module;
  return module;
}

void ServerModule::Start(ObjectMapEntry* map, HINSTANCE instance, const GUID* libid) {
  map_ = map;
  instance_ = instance;
  lockCount_ = 0;
  terminationList_ = nullptr;
  InitializeCriticalSection(&objectMapLock_);
  InitializeCriticalSection(&typeInfoLock_);
  locksReady_ = true;
  for (ObjectMapEntry* entry = map_; entry != nullptr && entry->clsid != nullptr; ++entry) {
    if (entry->startStop != nullptr) entry->startStop(true);
  }
  if (libid != nullptr) libid_ = *libid;
}

void ServerModule::Stop() {
  for (ObjectMapEntry* entry = map_; entry != nullptr && entry->clsid != nullptr; ++entry) {
    if (entry->classObject != nullptr) entry->classObject->Release();
    entry->classObject = nullptr;
    if (entry->startStop != nullptr) entry->startStop(false);
  }
  if (locksReady_) {
    DeleteCriticalSection(&objectMapLock_);
    DeleteCriticalSection(&typeInfoLock_);
    locksReady_ = false;
  }
  // Module stop runs on the single thread of process detach: no lock is needed here.
  while (terminationList_ != nullptr) {
    TerminationNode* node = terminationList_;
    terminationList_ = node->next;
    node->callback(node->argument);
    delete node;
  }
}

HRESULT ServerModule::AddTerminationCallback(TerminationCallback callback, DWORD_PTR argument) {
  TerminationNode* node = new (std::nothrow) TerminationNode{callback, argument, nullptr};
  if (node == nullptr) return E_OUTOFMEMORY;
  EnterTypeInfoLock();
  node->next = terminationList_;
  terminationList_ = node;
  LeaveTypeInfoLock();
  return S_OK;
}

HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  for (ObjectMapEntry* entry = map_; entry != nullptr && entry->clsid != nullptr; ++entry) {
    if (entry->createClassObject == nullptr || !InlineIsEqualGUID(*entry->clsid, clsid)) continue;
    if (entry->classObject == nullptr) {
      EnterCriticalSection(&objectMapLock_);
      if (entry->classObject == nullptr) {
        hr = entry->createClassObject(entry->createInstance, IID_IUnknown,
                                      reinterpret_cast<void**>(&entry->classObject));
      }
      LeaveCriticalSection(&objectMapLock_);
    }
    if (entry->classObject != nullptr) hr = entry->classObject->QueryInterface(riid, ppv);
    break;
  }
  if (*ppv == nullptr && hr == S_OK) hr = CLASS_E_CLASSNOTAVAILABLE;
  return hr;
}

}  // namespace tarnix
