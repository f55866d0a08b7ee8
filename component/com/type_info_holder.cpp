#include "component/com/type_info_holder.h"

#include <cwchar>
#include <new>

#include "component/com/dispatch_invoke.h"
#include "component/com/module_core.h"
#include "engine/scope_exit.h"

namespace tarnix {

TypeInfoHolder::TypeInfoHolder(const GUID& libid, const IID& iid, WORD major, WORD minor)
    : libid_(libid), iid_(iid), major_(major), minor_(minor) {}

namespace {

// The method names of `info` with their dispatch ids. Exhausted memory gives
// E_OUTOFMEMORY, with everything borrowed from the type information given back.
HRESULT CollectNames(ITypeInfo* info, std::vector<TypeInfoHolder::CachedName>& names) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return S_OK;  // no names: the lookup asks the info
  HRESULT hr = S_OK;
  for (UINT i = 0; i < attr->cFuncs && SUCCEEDED(hr); ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    BSTR name = nullptr;
    if (SUCCEEDED(info->GetDocumentation(func->memid, &name, nullptr, nullptr, nullptr)) &&
        name != nullptr) {
      try {
        names.push_back({std::wstring(name, SysStringLen(name)), func->memid});
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
    }
    SysFreeString(name);
    info->ReleaseFuncDesc(func);
  }
  info->ReleaseTypeAttr(attr);
  return hr;
}

}  // namespace

HRESULT TypeInfoHolder::EnsureLoaded(LCID lcid) {
  if (dispatchInfo_.load(std::memory_order_acquire) != nullptr) return S_OK;
  ModuleCore& module = ComModule();
  // No way out of the loading leaves the module's type-information lock held.
  module.EnterTypeInfoLock();
  const ScopeExit leave([&] { module.LeaveTypeInfoLock(); });
  if (dispatchInfo_.load(std::memory_order_relaxed) != nullptr) return S_OK;
  // One callback releases what was loaded when the module stops. Without it nothing is
  // loaded, so nothing could outlive the module.
  if (!cleanupAdded_) {
    const HRESULT added =
        module.AddTerminationCallback(&TypeInfoHolder::Cleanup, reinterpret_cast<DWORD_PTR>(this));
    if (FAILED(added)) return added;
    cleanupAdded_ = true;
  }
  ComPtr<ITypeLib> library;
  HRESULT hr = LoadRegTypeLib(libid_, major_, minor_, lcid, library.GetAddressOf());
  ComPtr<ITypeInfo> info;
  if (SUCCEEDED(hr)) hr = library->GetTypeInfoOfGuid(iid_, info.GetAddressOf());
  // A dual interface's type information describes its dispatch view; the table view
  // (slots, real parameter types) is the interface it refers to as implemented type -1.
  ComPtr<ITypeInfo> tableInfo;
  if (SUCCEEDED(hr)) {
    HREFTYPE ref = 0;
    if (FAILED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) ||
        FAILED(info->GetRefTypeInfo(ref, tableInfo.ReleaseAndGetAddressOf()))) {
      tableInfo = info;
    }
  }
  std::vector<CachedName> names;
  if (SUCCEEDED(hr)) hr = CollectNames(tableInfo.Get(), names);
  if (SUCCEEDED(hr)) {
    names_.swap(names);
    interfaceInfo_.Swap(tableInfo);
    dispatchInfo_.store(info.Detach(), std::memory_order_release);
  }
  return hr;
}

void TypeInfoHolder::Clear() {
  Adopt(dispatchInfo_.exchange(nullptr)).Reset();
  interfaceInfo_.Reset();
  names_.clear();
  names_.shrink_to_fit();
  cleanupAdded_ = false;
}

void TypeInfoHolder::Cleanup(DWORD_PTR holder) { reinterpret_cast<TypeInfoHolder*>(holder)->Clear(); }

HRESULT TypeInfoHolder::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  // One description exists, at index 0, which agrees with the count of 1 that
  // CMatrix::GetTypeInfoCount reports.
  if (iTInfo != 0) return DISP_E_BADINDEX;
  HRESULT hr = EnsureLoaded(lcid);
  if (FAILED(hr)) return hr;
  ITypeInfo* info = dispatchInfo_.load(std::memory_order_acquire);
  // The caller gets a reference of its own; the holder keeps the one that Clear releases.
  info->AddRef();
  *ppTInfo = info;
  return S_OK;
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = EnsureLoaded(lcid);
  if (FAILED(hr)) return hr;
  // A lone name is looked up by its exact spelling first; names of parameters need the
  // method they belong to, so a longer list goes to the type information at once.
  if (count == 1 && names[0] != nullptr) {
    for (const CachedName& cached : names_) {
      if (cached.name == names[0]) {
        ids[0] = cached.id;
        return S_OK;
      }
    }
  }
  return dispatchInfo_.load(std::memory_order_acquire)->GetIDsOfNames(names, count, ids);
}

HRESULT TypeInfoHolder::Invoke(void* instance, DISPID id, LCID lcid, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                               UINT* argErr) {
  HRESULT hr = EnsureLoaded(lcid);
  if (FAILED(hr)) return hr;
  return InvokeFromTypeInfo(instance, interfaceInfo_.Get(), id, flags, params, result, excepInfo,
                            argErr);
}

}  // namespace tarnix
