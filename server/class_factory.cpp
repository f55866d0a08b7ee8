#include "server/class_factory.h"

#include <new>

namespace tarnix {

ClassFactory::ClassFactory(InstanceCreator creator) : creator_(creator) {
  InitializeCriticalSection(&lock_);
}

ClassFactory::~ClassFactory() { DeleteCriticalSection(&lock_); }

HRESULT ClassFactory::Create(InstanceCreator creator, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ClassFactory* factory = new (std::nothrow) ClassFactory(creator);
  if (factory == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete factory;
  return hr;
}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The first reference is the object map's; the step from 1 to 2 means a client holds the
// class object, which keeps the module loaded.
ULONG ClassFactory::AddRef() {
  EnterCriticalSection(&lock_);
  LONG count = InterlockedIncrement(&refCount_);
  if (count == 2) Module().Lock();
  LeaveCriticalSection(&lock_);
  return static_cast<ULONG>(count);
}

ULONG ClassFactory::Release() {
  EnterCriticalSection(&lock_);
  LONG count = InterlockedDecrement(&refCount_);
  if (count == 1) Module().Unlock();
  LeaveCriticalSection(&lock_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && !InlineIsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  // The creators allocate without throwing; this keeps any later one from unwinding into
  // the client.
  try {
    return creator_(outer, riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    Module().Lock();
  } else {
    Module().Unlock();
  }
  return S_OK;
}

}  // namespace tarnix
