#include "component/com/empty_connection_points.h"

#include <new>

#include "component/com/module_core.h"
#include "component/com/reference_count.h"

namespace tarnix {

namespace {

class EmptyConnectionPointEnum final : public IEnumConnectionPoints {
 public:
  EmptyConnectionPointEnum() { ComModule().Lock(); }
  ~EmptyConnectionPointEnum() { ComModule().Unlock(); }
  EmptyConnectionPointEnum(const EmptyConnectionPointEnum&) = delete;
  EmptyConnectionPointEnum& operator=(const EmptyConnectionPointEnum&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (InlineIsEqualGUID(riid, IID_IUnknown) ||
        InlineIsEqualGUID(riid, IID_IEnumConnectionPoints)) {
      *ppv = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refCount_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refCount_.Release(this); }

  HRESULT STDMETHODCALLTYPE Next(ULONG cConnections, IConnectionPoint** ppCP,
                                 ULONG* pcFetched) override {
    if (pcFetched != nullptr) *pcFetched = 0;
    if (cConnections > 0 && ppCP == nullptr) return E_POINTER;
    if (cConnections > 1 && pcFetched == nullptr) return E_POINTER;
    for (ULONG i = 0; i < cConnections; ++i) ppCP[i] = nullptr;
    return cConnections == 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG cConnections) override {
    return cConnections == 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** ppEnum) override {
    return CreateEmptyConnectionPointEnum(ppEnum);
  }

 private:
  ReferenceCount refCount_;
};

}  // namespace

HRESULT CreateEmptyConnectionPointEnum(IEnumConnectionPoints** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  auto* enumerator = new (std::nothrow) EmptyConnectionPointEnum();
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  enumerator->AddRef();
  *ppEnum = enumerator;
  return S_OK;
}

}  // namespace tarnix
