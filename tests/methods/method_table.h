// How the tests reach ComputeMatrix and MatrixForecast: through a table of two calls, so
// that the same tests can run against the method functions, the IMatrix table or
// IDispatch by swapping the table.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <memory>

namespace tarnix_test {

struct MethodTable {
  std::function<HRESULT(SAFEARRAY** pInput, SAFEARRAY** pTargets, SAFEARRAY** pWgts,
                        int* pCount, double* avgerror, SAFEARRAY** forecast_array)>
      computeMatrix;
  std::function<HRESULT(SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts, double* forecast)>
      matrixForecast;
};

// The method functions of the component, over one object's members of their own.
MethodTable DirectMethods();

}  // namespace tarnix_test
