// The type information behind a dual interface's IDispatch.
//
// Loaded on first use from the registered type library (by library GUID and version) and
// kept until module stop, when a termination callback of the server module releases it.
// GetIDsOfNames looks a single name up in a case-sensitive cache of the interface's
// method names first, then in the type information's own case-insensitive lookup.
// Invoke runs the method from its FUNCDESC (see dispatch_invoke.h). Exhausted memory gives
// E_OUTOFMEMORY from every entry point, with the type-information lock left free.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <string>
#include <vector>

#include "component/com/com_ptr.h"

namespace tarnix {

class TypeInfoHolder {
 public:
  TypeInfoHolder(const GUID& libid, const IID& iid, WORD major, WORD minor);
  TypeInfoHolder(const TypeInfoHolder&) = delete;
  TypeInfoHolder& operator=(const TypeInfoHolder&) = delete;

  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
  // `instance` is the interface pointer whose table the method is called through.
  HRESULT Invoke(void* instance, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

  // One method name of the interface and its dispatch id.
  struct CachedName {
    std::wstring name;
    DISPID id;
  };

 private:
  HRESULT EnsureLoaded(LCID lcid);
  void Clear();
  static void Cleanup(DWORD_PTR holder);

  const GUID& libid_;
  const IID& iid_;
  WORD major_;
  WORD minor_;
  // What GetTypeInfo hands out: a reference of its own, published once loaded (ComPtr
  // cannot be read and written by several threads at once).
  std::atomic<ITypeInfo*> dispatchInfo_{nullptr};
  ComPtr<ITypeInfo> interfaceInfo_;  // the table view: slots and real types
  std::vector<CachedName> names_;
  bool cleanupAdded_ = false;
};

}  // namespace tarnix
