// The class object of an object-map entry: IClassFactory over the entry's instance
// creator. The object map's cached reference is its first; while any client holds a
// further reference, the class object holds one module lock.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "server/server_module.h"

namespace tarnix {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(InstanceCreator creator);
  ~ClassFactory();
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  // The class-object creator of an object-map entry.
  static HRESULT Create(InstanceCreator creator, REFIID riid, void** ppv);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  volatile LONG refCount_ = 0;
  CRITICAL_SECTION lock_{};
  InstanceCreator creator_;
};

}  // namespace tarnix
