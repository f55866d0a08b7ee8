// The sums that score a run of selections: selections that share every column but the
// last, whose last columns are consecutive. Lanes are selections; each lane forecasts
// every observation exactly as LinearForecast does (intercept, then x × w + f column by
// column) and adds its term in observation order, so each lane's sum has the bits of the
// subset fit's own loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix {

enum class ScoreKind {
  kNone,           // no per-observation sum is needed (every fitted selection scores −0.1)
  kRatio,          // Σ (f − mean)², the regression sum of squares
  kAbsoluteError,  // Σ abs(f − t)
  kPercentError,   // Σ abs(f − t) / t × 100 over abs(f − t) > 0 (rows all have t > 0)
};

struct ScoreRows {
  const double* values = nullptr;   // values[obs × stride + col]; one readable column past the last
  std::size_t stride = 0;
  const double* targets = nullptr;  // one per row (unused for kRatio)
  std::int32_t count = 0;           // rows
  double mean = 0.0;                // target mean (kRatio)
};

// Adds observations [begin, end) into sums[0 … lanes − 1] (lanes even). Lane l selects the
// columns prefix[0 … prefixCount − 1] and firstColumn + l; its weights are
// weights[p × weightStride + l] for p = 0 (intercept) … prefixCount + 1.
void AccumulateScores(ScoreKind kind, const ScoreRows& rows, std::int32_t begin, std::int32_t end,
                      const std::int32_t* prefix, int prefixCount, std::int32_t firstColumn,
                      const double* weights, std::size_t weightStride, int lanes, double* sums);

}  // namespace tarnix
