#include "component/regression/regression_creation.h"

#include <new>

#include "component/com/com_ptr.h"
#include "component/regression/regression_object.h"

namespace tarnix {

HRESULT CreateRegressionInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  CRegression* made = new (std::nothrow) CRegression();
  if (made == nullptr) return E_OUTOFMEMORY;
  // The query's reference keeps the object, or it goes with this one.
  const ComPtr<IRegression> object(made);
  return object->QueryInterface(riid, ppv);
}

}  // namespace tarnix
