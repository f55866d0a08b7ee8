// What a search works from that does not depend on the selection: the table's rows (read
// where the table lies, not copied), the sums over all columns that every selection's
// normal equations and bounds are taken from, the target mean and SST, and how the mode is
// scored (docs/search/fast-search.md). The plan refers to the table's values and targets:
// the table must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/kernels/ratio_bound.h"
#include "search/kernels/score_kernel.h"
#include "search/plan/search_table.h"
#include "search/threads/worker_pool.h"

namespace tarnix::plan {

struct SearchPlan {
  std::int32_t n = 0, N = 0, k = 0, mode = 0;
  std::int32_t fitted = 0;   // the leading observations the weights are fitted on (BuildSums)
  kernels::ScoreKind kind = kernels::ScoreKind::kNone;
  std::size_t stride = 0;           // n: the table's own rows
  const double* rows = nullptr;     // rows[obs × stride + col], all N observations (the table's)
  std::vector<double> lastRow;      // the last row and a 0.0 after it (ScoreRows::last)
  // Mode 2: the rows with a target > 0, n + 1 doubles each (a 0.0 after every row).
  std::vector<double> positiveRows, positiveTargets;
  kernels::ScoreRows scored;          // the rows that the score sums run over
  double sst = 0.0;

  // fitGram[i × gramStride + j]: Σ v[j] × v[i] over the fitted observations in order, with
  // v = (1.0, x_0 … x_{n−1}, target); symmetric. The normal equations of every selection.
  std::size_t gramStride = 0;
  std::vector<double> fitGram;

  // Pruning: selections shown unable to beat the best so far are not scored in full.
  bool ratioBound = false;  // mode 0: the ratio bound (docs/search/ratio-bound.md)
  // As fitGram over all N observations, when some are held out (modes 0, 1 and 3).
  std::vector<double> fullGram;
  std::vector<double> norms;     // √ of the diagonal of the sums the bound uses
  kernels::RatioBoundSums boundSums;
  // Modes 1 and 3: a partial error sum that already reaches the best ends the pass. Only
  // where no later term can be NaN: finite rows and targets, weights that cannot
  // overflow a forecast (|w₀| + Σ |w_j|·columnMax_j stays below kForecastLimit).
  bool partialExit = false;
  std::vector<double> columnMax;  // per column: largest magnitude over the scored rows
  // The error planes pass over selections: with partialExit, in modes 1 and 3 (why a bound
  // against a window's start holds: docs/search/error-planes.md).
  bool errorPlanes = false;
  // With partialExit, for the planes: per column Σ |x| over the scored rows, and Σ |t|.
  std::vector<double> columnAbsSum;
  double targetAbsSum = 0.0;

  double workPerSelection = 0.0;  // estimated operations, to decide on threads
};

constexpr double kForecastLimit = 1e300;

// Fills everything but the Gram sums.
void BuildPlan(SearchPlan& plan, const SearchTable& table);

// The Gram sums over the first `fitted` observations (and over all, for the bound), on the
// pool when one is given.
void BuildSums(SearchPlan& plan, const SearchTable& table, std::int32_t fitted, threads::WorkerPool* pool);

// Estimated operations of forming the sums, to decide whether a pool is worth starting.
double SumsWork(const SearchPlan& plan, std::int32_t fitted);

}  // namespace tarnix::plan
