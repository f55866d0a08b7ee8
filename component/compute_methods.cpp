// ComputeMatrix and MatrixForecast.
#include <cstdint>
#include <vector>

#include "component/matrix_methods.h"
#include "component/method_arguments.h"
#include "component/module_state.h"
#include "component/com/safe_array_access.h"
#include "component/com/size_limits.h"
#include "component/com/variant_conversion.h"
#include "component/vector_argument.h"
#include "component/win32_trace_file.h"
#include "engine/fit_and_score.h"
#include "engine/regression.h"

namespace tarnix {

namespace {

// Whether the row table that the method makes for K columns and N observations fits one
// block of this process.
bool RowTableFits(std::uint64_t K, std::uint64_t N) {
  if (K == 0 || N == 0) return true;
  return K * sizeof(double) + sizeof(double*) <= kMaxBlockBytes / N;
}

// The observations handed to the fit: N rows of K doubles in one block, laid out as the
// input table's storage order (row obs, position col holds pInput(col, obs)). With no
// input columns the fit reads no row, and the table holds none.
class RowTable {
 public:
  RowTable(std::size_t K, std::size_t N) : cells_(K * N, 0.0), rows_(K != 0 ? N : 0) {
    for (std::size_t obs = 0; obs < rows_.size(); ++obs) rows_[obs] = cells_.data() + obs * K;
  }
  double* cells() { return cells_.data(); }
  const double* const* rows() const { return rows_.data(); }

 private:
  std::vector<double> cells_;
  std::vector<const double*> rows_;
};

}  // namespace

HRESULT ComputeMatrixMethod(MatrixMembers& self, SAFEARRAY** pInput, SAFEARRAY** pTargets,
                            SAFEARRAY** pWgts, int* pCount, double* avgerror,
                            SAFEARRAY** forecast_array) {
  WorkVariant work;
  if (pCount == nullptr || avgerror == nullptr) return E_POINTER;

  SAFEARRAY* input = ArrayOf(pInput);
  if (!HasDimensions(input, 2) || !HasPlausibleData(input) ||
      ElementTypeOf(input).kind == ElementKind::kUnsupported) {
    return E_FAIL;
  }
  const std::uint64_t K = ExtentOf(input, 0).count;
  const std::uint64_t N = ExtentOf(input, 1).count;
  if (K > kMaxTableCount || N > kMaxTableCount || !RowTableFits(K, N)) return E_FAIL;

  try {
    RowTable table(static_cast<std::size_t>(K), static_cast<std::size_t>(N));
    *pCount = static_cast<int>(N + 1);
    ReadElements(input, static_cast<std::size_t>(K * N), table.cells(), work.get());

    SAFEARRAY* targets = ArrayOf(pTargets);
    SAFEARRAY* weights = ArrayOf(pWgts);
    SAFEARRAY* forecasts = ArrayOf(forecast_array);
    if (!HasDimensions(targets, 1) || !HasDimensions(weights, 1) ||
        !HasDimensions(forecasts, 1) || !VectorArgument::Accepts(targets, N) ||
        !VectorArgument::Accepts(weights, K + 1) || !VectorArgument::Accepts(forecasts, N)) {
      return E_FAIL;
    }
    VectorArgument t(targets, static_cast<std::size_t>(N));
    VectorArgument w(weights, static_cast<std::size_t>(K + 1));
    VectorArgument f(forecasts, static_cast<std::size_t>(N));
    HRESULT hr = t.Lock();
    if (FAILED(hr)) return hr;
    hr = w.Lock();
    if (FAILED(hr)) return hr;
    hr = f.Lock();
    if (FAILED(hr)) return hr;
    t.Load(work.get());

    double ratio = 0.0;
    int fitted;
    {
      Win32TraceFile trace;
      ModuleStateGuard state(ComponentModuleState());
      fitted = FitAndScore(table.rows(), static_cast<int>(K), static_cast<int>(N), t.data(),
                           w.data(), ratio, f.data(), &trace, &self.m_weightList);
    }
    t.Unlock();
    w.Unlock();
    f.Unlock();
    if (fitted) {
      w.Store(static_cast<std::size_t>(K + 1), work.get());
      f.Store(static_cast<std::size_t>(N), work.get());
    }
    *avgerror = fitted ? ratio : 0.0;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT MatrixForecastMethod(MatrixMembers&, SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                             double* forecast) {
  WorkVariant work;
  if (cols == nullptr || forecast == nullptr) return E_POINTER;
  const int count = *cols;
  const std::uint64_t inputs = count > 0 ? static_cast<std::uint64_t>(count) : 0;

  SAFEARRAY* input = ArrayOf(pInput);
  SAFEARRAY* weights = ArrayOf(pWgts);
  if (!VectorArgument::Accepts(input, inputs) || !VectorArgument::Accepts(weights, inputs + 1)) {
    return E_FAIL;
  }
  try {
    VectorArgument x(input, static_cast<std::size_t>(inputs));
    VectorArgument w(weights, static_cast<std::size_t>(inputs + 1));
    HRESULT hr = x.Lock();
    if (FAILED(hr)) return hr;
    hr = w.Lock();
    if (FAILED(hr)) return hr;
    x.Load(work.get());
    w.Load(work.get());
    double result = 0.0;
    {
      ModuleStateGuard state(ComponentModuleState());
      LinearForecast(x.data(), count, w.data(), result);
    }
    *forecast = result;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace tarnix
