#include "component/matrix_creation.h"

#include <new>

#include "component/com/reference_count.h"
#include "component/matrix_object.h"

namespace tarnix {

namespace {

// The inner, non-delegating unknown of an aggregate holding a CMatrix. The contained
// object passes AddRef and Release to the controlling unknown and asks it first in
// QueryInterface; this wrapper answers from the contained object's own table.
class AggregatedMatrix final : public IUnknown {
 public:
  explicit AggregatedMatrix(IUnknown* outer) : contained_(outer) {}
  AggregatedMatrix(const AggregatedMatrix&) = delete;
  AggregatedMatrix& operator=(const AggregatedMatrix&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (InlineIsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return contained_.InternalQueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refCount_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refCount_.Release(this); }

 private:
  ReferenceCount refCount_;
  CMatrix contained_;
};

}  // namespace

HRESULT CreateMatrixInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer == nullptr) {
    CMatrix* object = new (std::nothrow) CMatrix(nullptr);
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete object;  // its destructor gives the module lock back
    return hr;
  }
  AggregatedMatrix* wrapper = new (std::nothrow) AggregatedMatrix(outer);
  if (wrapper == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = wrapper->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete wrapper;
  return hr;
}

}  // namespace tarnix
