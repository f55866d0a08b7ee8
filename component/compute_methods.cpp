// ComputeMatrix and MatrixForecast.
#include "component/matrix_methods.h"

namespace tarnix {

HRESULT ComputeMatrixMethod(MatrixMembers&, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**, int*, double*,
                            SAFEARRAY**) {
  return E_NOTIMPL;
}

HRESULT MatrixForecastMethod(MatrixMembers&, SAFEARRAY**, int*, SAFEARRAY**, double*) {
  return E_NOTIMPL;
}

}  // namespace tarnix
