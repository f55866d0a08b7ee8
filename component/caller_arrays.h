// The caller's arrays of one search call (CreateForecastMatrix, ComputeMatrixEx) as the
// search reads and writes them: every array addressed by position from 0, fetches raising
// nothing (a failure is a false result), stores ignoring their own failure. Why these
// vectors take more element types than those of ComputeMatrix: vector_argument.h.
//
// The arrays are described once, before anything is read (SearchArrays); the method's
// checks and messages and the locked reading of the input table work from those
// descriptions. The search then reads the targets and stores its results element by
// element, letting each array go in between, where script code may run (a cell object's
// conversion): those fetches and stores take their array afresh (safe_array_access.h).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <optional>

#include "component/com/safe_array_access.h"
#include "component/com/variant_conversion.h"
#include "component/table/described_table.h"
#include "search/method_arrays.h"

namespace tarnix {

struct SearchArrayArguments {
  SAFEARRAY* input = nullptr;      // two-dimensional: (column, observation)
  SAFEARRAY* targets = nullptr;
  SAFEARRAY* weights = nullptr;
  SAFEARRAY* forecasts = nullptr;
  SAFEARRAY* columns = nullptr;    // col_nums; null for ComputeMatrixEx
};

// Each array of the call described under its argument's name (pInput, pTargets, pWgts,
// forecast_array, col_nums).
struct SearchArrays {
  explicit SearchArrays(const SearchArrayArguments& arguments);
  DescribedTable input, targets, weights, forecasts, columns;
};

class CallerArrays : public MethodArrays {
 public:
  // The input table is read through its locked data (the same values and failures as
  // fetching each element); when it cannot be locked, element by element. The
  // descriptions must outlive the object.
  explicit CallerArrays(const SearchArrays& arrays);

  bool FetchInput(std::int32_t column, std::int32_t observation, double& value) override;
  // The locked data of a table of doubles (aligned, holding every element the descriptor
  // claims), which the search reads in place instead of a copy; null otherwise.
  const double* InputInPlace() override;
  // A target that is there but cannot be read (the targets hold strings or objects, or
  // claim more elements than their data) fails like one that does not convert; only
  // positions past the end are missing targets that read as 0.0.
  bool FetchTarget(std::int32_t i, double& value) override;
  void StoreForecast(std::int32_t i, double value) override;
  void StoreWeight(std::int32_t i, double value) override;
  void StoreColumnNumber(std::int32_t i, std::int32_t value) override;
  void StoreTarget(std::int32_t i, double value) override;

  // Whether a store into the weights or forecasts could change what a later read of the
  // input table or the targets gives: the same array, or overlapping data. Such calls
  // must run one selection at a time.
  bool StoresCanChangeReads() const;

 private:
  // The arrays as the caller passed them; each element-by-element access takes its array
  // from here afresh.
  SAFEARRAY* input_;
  SAFEARRAY* targets_;
  SAFEARRAY* weights_;
  SAFEARRAY* forecasts_;
  SAFEARRAY* columns_;
  const SearchArrays& arrays_;
  ArrayLock inputLock_;
  std::optional<ElementReader> reader_;
  ULONG inputColumns_ = 0;
  ULONG inputObservations_ = 0;
  ULONG targetCount_ = 0;
  bool targetsUnreadable_ = false;
  WorkVariant work_;
};

}  // namespace tarnix
