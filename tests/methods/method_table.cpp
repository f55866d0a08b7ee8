/*
 * Binds the two calls of a MethodTable to the component's method functions. Both closures hold the
 * same MatrixMembers through a shared pointer, which keeps it alive while any copy of either
 * closure exists; each call of DirectMethods makes a fresh one.
 */
#include "method_table.h"

#include <gtest/gtest.h>

#include "component/matrix_methods.h"
#include "component/module_state.h"

namespace tarnix_test {

MethodTable DirectMethods() {
  auto members = std::make_shared<tarnix::MatrixMembers>();
  MethodTable table;
  table.computeMatrix = [members](SAFEARRAY** pInput, SAFEARRAY** pTargets, SAFEARRAY** pWgts,
                                  int* pCount, double* avgerror, SAFEARRAY** forecasts) {
    // CMatrix makes the module state current around the call, as here.
    tarnix::ModuleStateGuard state(tarnix::ComponentModuleState());
    return tarnix::ComputeMatrixMethod(*members, pInput, pTargets, pWgts, pCount, avgerror,
                                       forecasts);
  };
  table.matrixForecast = [members](SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                                   double* forecast) {
    // A named local, so that it lasts until the method has returned.
    tarnix::ModuleStateGuard state(tarnix::ComponentModuleState());
    return tarnix::MatrixForecastMethod(*members, pInput, cols, pWgts, forecast);
  };
  return table;
}

}  // namespace tarnix_test
