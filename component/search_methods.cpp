// ComputeMatrixEx and CreateForecastMatrix: shape checks and the caller's scalars here, the
// searches themselves in search/.
#include <thread>

#include "component/caller_arrays.h"
#include "component/matrix_methods.h"
#include "component/method_arguments.h"
#include "component/com/safe_array_access.h"
#include "component/win32_trace_file.h"
#include "search/best_subset.h"
#include "search/search_outcome.h"
#include "search/traced_sweep.h"

namespace tarnix {

namespace {

SearchArrayArguments ArgumentsOf(SAFEARRAY** input, SAFEARRAY** targets, SAFEARRAY** weights,
                                 SAFEARRAY** forecasts, SAFEARRAY** columns) {
  SearchArrayArguments arrays;
  arrays.input = ArrayOf(input);
  arrays.targets = ArrayOf(targets);
  arrays.weights = ArrayOf(weights);
  arrays.forecasts = ArrayOf(forecasts);
  arrays.columns = ArrayOf(columns);
  return arrays;
}

// The first failing shape check's code, or 0 when all pass.
double ShapeCode(const SearchArrayArguments& arrays) {
  if (!HasDimensions(arrays.input, 2)) return kInputNotTable;
  if (!HasDimensions(arrays.targets, 1)) return kTargetsNotVector;
  if (!HasDimensions(arrays.weights, 1)) return kWeightsNotVector;
  if (!HasDimensions(arrays.forecasts, 1)) return kForecastsNotVector;
  return 0.0;
}

// The input table's element counts as the searches take them; counts beyond
// kMaxTableCount cannot be real arrays and fail the call.
bool TableCounts(const SearchArrayArguments& arrays, std::int32_t& columns,
                 std::int32_t& observations) {
  const ULONG c = ExtentOf(arrays.input, 0).count;
  const ULONG o = ExtentOf(arrays.input, 1).count;
  if (c > kMaxTableCount || o > kMaxTableCount) return false;
  columns = static_cast<std::int32_t>(c);
  observations = static_cast<std::int32_t>(o);
  return true;
}

// Threads for a search: the processors this process may run on.
int SearchThreads() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++count;
    return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace

HRESULT ComputeMatrixExMethod(MatrixMembers& self, SAFEARRAY** pInput, SAFEARRAY** pTargets,
                              SAFEARRAY** pWgts, int* pCount, double* r2,
                              SAFEARRAY** forecast_array) {
  if (pCount == nullptr || r2 == nullptr) return E_POINTER;
  *r2 = 0.0;
  const SearchArrayArguments arrays = ArgumentsOf(pInput, pTargets, pWgts, forecast_array, nullptr);
  const double shape = ShapeCode(arrays);
  if (shape != 0.0) {
    *r2 = shape;
    return S_OK;
  }
  try {
    std::int32_t columns = 0, observations = 0;
    if (!TableCounts(arrays, columns, observations)) {
      *r2 = kSearchFailed;
      return S_OK;
    }
    CallerArrays access(arrays);
    Win32TraceFile trace;
    std::int32_t count = *pCount;
    double ratio = 0.0;
    SweepTracedFits(self.m_weightList, access, columns, observations, count, ratio, &trace);
    *pCount = count;
    *r2 = ratio;
  } catch (...) {
    *r2 = kSearchFailed;
  }
  return S_OK;
}

HRESULT CreateForecastMatrixMethod(MatrixMembers& self, SAFEARRAY** pInput,
                                   SAFEARRAY** pTargets, SAFEARRAY** pWgts, int* pCount,
                                   double* rMax, SAFEARRAY** forecast_array,
                                   SAFEARRAY** col_nums, double* checkpc) {
  if (pCount == nullptr || rMax == nullptr || checkpc == nullptr) return E_POINTER;
  const double fraction = *checkpc;
  SearchMembers members{self.m_checkValue, self.m_scoreMode, self.m_weightList};
  *rMax = BeginSearch(members, *rMax);

  const SearchArrayArguments arrays = ArgumentsOf(pInput, pTargets, pWgts, forecast_array, col_nums);
  const double shape = ShapeCode(arrays);
  if (shape != 0.0) {
    *rMax = shape;
    return S_OK;
  }
  try {
    std::int32_t n = 0, N = 0;
    if (!TableCounts(arrays, n, N)) {
      *rMax = kSearchFailed;
      return S_OK;
    }
    CallerArrays access(arrays);
    const SearchRoute route =
        access.StoresCanChangeReads() ? SearchRoute::kLiteral : SearchRoute::kFast;
    SearchOptions options;
    options.threads = SearchThreads();
    const SearchOutcome outcome =
        CreateForecastSearch(members, access, n, N, *pCount, fraction, route, options);
    *rMax = outcome.rMax;
    if (outcome.completed) *checkpc = outcome.checkValue;
  } catch (...) {
    *rMax = kSearchFailed;
  }
  return S_OK;
}

}  // namespace tarnix
