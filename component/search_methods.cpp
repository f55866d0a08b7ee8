// ComputeMatrixEx and CreateForecastMatrix.
#include "component/matrix_methods.h"

namespace tarnix {

HRESULT ComputeMatrixExMethod(MatrixMembers&, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**, int*,
                              double*, SAFEARRAY**) {
  return E_NOTIMPL;
}

HRESULT CreateForecastMatrixMethod(MatrixMembers&, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**, int*,
                                   double*, SAFEARRAY**, SAFEARRAY**, double*) {
  return E_NOTIMPL;
}

}  // namespace tarnix
