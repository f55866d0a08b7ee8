// The computing methods of the Matrix object, as functions over the object's shared
// members. CMatrix's interface methods make the module state current and call these.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <vector>

namespace tarnix {

// The members that the computing methods share; every one starts at zero.
struct MatrixMembers {
  double m_checkValue = 0.0;
  std::int32_t m_scoreMode = 0;
  std::vector<double> m_weightList;
};

// `avgerror` carries the fit ratio SSR / SST of the fit (0.0 when it is undefined or the
// fit did not succeed), not an average error: the name is the interface's.
HRESULT ComputeMatrixMethod(MatrixMembers& self, SAFEARRAY** pInput, SAFEARRAY** pTargets,
                            SAFEARRAY** pWgts, int* pCount, double* avgerror,
                            SAFEARRAY** forecast_array);

HRESULT MatrixForecastMethod(MatrixMembers& self, SAFEARRAY** pInput, int* cols,
                             SAFEARRAY** pWgts, double* forecast);

HRESULT ComputeMatrixExMethod(MatrixMembers& self, SAFEARRAY** pInput, SAFEARRAY** pTargets,
                              SAFEARRAY** pWgts, int* pCount, double* r2,
                              SAFEARRAY** forecast_array);

HRESULT CreateForecastMatrixMethod(MatrixMembers& self, SAFEARRAY** pInput,
                                   SAFEARRAY** pTargets, SAFEARRAY** pWgts, int* pCount,
                                   double* rMax, SAFEARRAY** forecast_array,
                                   SAFEARRAY** col_nums, double* checkpc);

}  // namespace tarnix
