// ComputeMatrixEx and CreateForecastMatrix: shape checks and the caller's scalars here, the
// searches themselves in search/. Both report every outcome of the search in r2 or rMax
// and return S_OK; only a null pointer for a scalar fails the call, with an error object.
// A −5.0 that exhausted memory gives, or an output array that can hold no double, comes
// with an error object saying so (the call still returns S_OK: the code is the result the
// legacy contract gives).
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "component/caller_arrays.h"
#include "component/matrix_methods.h"
#include "component/method_arguments.h"
#include "component/method_messages.h"
#include "component/com/array_descriptions.h"
#include "component/com/output_writes.h"
#include "component/com/safe_array_access.h"
#include "component/trace_location.h"
#include "component/com/win32_task_threads.h"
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
double ShapeCode(const SearchArrays& arrays) {
  if (!arrays.input.facts().HasDimensions(2)) return kInputNotTable;
  if (!arrays.targets.facts().HasDimensions(1)) return kTargetsNotVector;
  if (!arrays.weights.facts().HasDimensions(1)) return kWeightsNotVector;
  if (!arrays.forecasts.facts().HasDimensions(1)) return kForecastsNotVector;
  return 0.0;
}

// Whether every array of the call has a descriptor whose element type, element size and
// feature flags agree; a call with one that does not fails (−5.0) before anything is read
// or stored, since the platform's own element functions would misread its cells.
bool DescriptorsAgree(const SearchArrays& arrays) {
  for (const DescribedTable* array :
       {&arrays.input, &arrays.targets, &arrays.weights, &arrays.forecasts, &arrays.columns}) {
    if (!array->facts().agrees()) return false;
  }
  return true;
}

// An output array into which a search can store none of its doubles: an element type other
// than doubles and VARIANTs. ComputeMatrix refuses such an array (E_FAIL); a search would run,
// drop every store and report its score, so it refuses the array too, before anything is
// read or stored: the code −5.0, and an error object that names the array. A short array is
// no such array (its stores past the end are dropped, as the legacy contract gives), and
// col_nums is not checked (it has no check of its own: a search whose column numbers cannot
// be stored still leaves its weights and forecasts).
struct Output {
  const DescribedTable& array;  // there: the shape checks have passed
  const wchar_t* stored;
};

bool RefusesOutput(const wchar_t* method, const wchar_t* value, std::initializer_list<Output> outputs) {
  for (const Output& o : outputs) {
    const ElementKind kind = o.array.facts().elementType().kind;
    if (kind == ElementKind::kDouble || kind == ElementKind::kVariant) continue;
    MatrixReportInValue([&] {
      return std::wstring(method) + L": " + o.array.argument() + L" holds " +
             ElementTypeWords(o.array.facts()) +
             L"; the call needs doubles or VARIANTs to store " + o.stored + L" in, and " + value +
             L" is -5.";
    });
    return true;
  }
  return false;
}

// The input table's element counts as the searches take them; counts beyond
// kMaxTableCount cannot be real arrays and fail the call.
bool TableCounts(const SearchArrays& arrays, std::int32_t& columns,
                 std::int32_t& observations) {
  const ULONG c = arrays.input.facts().extent(0).count;
  const ULONG o = arrays.input.facts().extent(1).count;
  if (c > kMaxTableCount || o > kMaxTableCount) return false;
  columns = static_cast<std::int32_t>(c);
  observations = static_cast<std::int32_t>(o);
  return true;
}

// The error object of a search that ran out of memory: "<method>: memory ran out during
// <work> of 10 candidate columns over 1000 observations; <value> is -5."
void ReportSearchMemory(const wchar_t* method, const wchar_t* work, const wchar_t* value,
                        std::int32_t columns, std::int32_t observations) {
  MatrixReportInValue([&] {
    return MemoryMessage(method, std::wstring(L"during ") + work + L" of " +
                                     CountOf(static_cast<std::uint64_t>(columns), L"candidate column") +
                                     L" over " +
                                     CountOf(static_cast<std::uint64_t>(observations), L"observation") +
                                     L"; " + value + L" is -5");
  });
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
  constexpr const wchar_t* M = L"ComputeMatrixEx";
  if (pCount == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"pCount", L"an integer for the observation count");
    });
  }
  if (r2 == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"r2", L"a double for the best fit ratio or the error code");
    });
  }
  WriteOutput(r2, 0.0);
  const SearchArrays arrays(ArgumentsOf(pInput, pTargets, pWgts, forecast_array, nullptr));
  const double shape = ShapeCode(arrays);
  if (shape != 0.0) {
    WriteOutput(r2, shape);
    return S_OK;
  }
  std::int32_t columns = 0, observations = 0;
  try {
    if (!DescriptorsAgree(arrays) || !TableCounts(arrays, columns, observations) ||
        RefusesOutput(M, L"r2", {{arrays.weights, L"the weights"},
                                 {arrays.forecasts, L"the forecasts"},
                                 {arrays.targets, L"the best selection"}})) {
      WriteOutput(r2, kSearchFailed);
      return S_OK;
    }
    CallerArrays access(arrays);
    const std::unique_ptr<Win32TraceFile> trace = OpenableTraceFile();
    std::int32_t count = *pCount;
    double ratio = 0.0;
    SweepTracedFits(self.m_weightList, access, columns, observations, count, ratio, trace.get());
    WriteOutput(pCount, count);
    WriteOutput(r2, ratio);
  } catch (const std::bad_alloc&) {
    WriteOutput(r2, kSearchFailed);
    ReportSearchMemory(M, L"the sweep", L"r2", columns, observations);
  } catch (...) {
    WriteOutput(r2, kSearchFailed);
  }
  return S_OK;
}

HRESULT CreateForecastMatrixMethod(MatrixMembers& self, SAFEARRAY** pInput,
                                   SAFEARRAY** pTargets, SAFEARRAY** pWgts, int* pCount,
                                   double* rMax, SAFEARRAY** forecast_array,
                                   SAFEARRAY** col_nums, double* checkpc) {
  constexpr const wchar_t* M = L"CreateForecastMatrix";
  if (pCount == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"pCount", L"the number of columns in each selection");
    });
  }
  if (rMax == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"rMax", L"the score mode, and a double for the best score");
    });
  }
  if (checkpc == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"checkpc", L"the share of observations to fit on");
    });
  }
  const double fraction = *checkpc;
  SearchMembers members{self.m_checkValue, self.m_scoreMode, self.m_weightList};
  WriteOutput(rMax, BeginSearch(members, *rMax));

  const SearchArrays arrays(ArgumentsOf(pInput, pTargets, pWgts, forecast_array, col_nums));
  const double shape = ShapeCode(arrays);
  if (shape != 0.0) {
    WriteOutput(rMax, shape);
    return S_OK;
  }
  std::int32_t n = 0, N = 0;
  try {
    if (!DescriptorsAgree(arrays) || !TableCounts(arrays, n, N) ||
        RefusesOutput(M, L"rMax", {{arrays.weights, L"the weights"},
                                   {arrays.forecasts, L"the forecasts"}})) {
      WriteOutput(rMax, kSearchFailed);
      return S_OK;
    }
    // An input table that claims more data than a safe array can hold fails its first
    // fetch, whatever the search reads first: no selection is fitted and nothing is
    // stored. Said here, before the search sizes its working storage for the claimed
    // table (gigabytes in a 64-bit process, which can allocate them).
    if (!arrays.input.facts().plausible()) {
      *rMax = kSearchFailed;
      return S_OK;
    }
    CallerArrays access(arrays);
    const SearchRoute route =
        access.StoresCanChangeReads() ? SearchRoute::kLiteral : SearchRoute::kFast;
    SearchOptions options;
    options.threads = SearchThreads();
    options.helperThreads = &Win32TaskThreads::Shared();
    const SearchOutcome outcome =
        CreateForecastSearch(members, access, n, N, *pCount, fraction, route, options);
    WriteOutput(rMax, outcome.rMax);
    if (outcome.completed) WriteOutput(checkpc, outcome.checkValue);
    if (outcome.outOfMemory) ReportSearchMemory(M, L"the search", L"rMax", n, N);
  } catch (const std::bad_alloc&) {
    WriteOutput(rMax, kSearchFailed);
    ReportSearchMemory(M, L"the search", L"rMax", n, N);
  } catch (...) {
    WriteOutput(rMax, kSearchFailed);
  }
  return S_OK;
}

}  // namespace tarnix
