// The sums that score selections side by side. Lanes come in pairs: two selections that
// differ only in their last column, which is consecutive. The pairs of one call share
// their leading columns (the prefix); each pair has its own second-to-last column (the
// middle) and last columns. Each lane forecasts every observation exactly as
// LinearForecast does (intercept, then x × w + f column by column) and adds its term in
// observation order, so each lane's sum has the bits of the subset fit's own loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix::kernels {

enum class ScoreKind {
  kNone,           // no per-observation sum is needed (every fitted selection scores −0.1)
  kRatio,          // Σ (f − mean)², the regression sum of squares
  kAbsoluteError,  // Σ abs(f − t)
  kPercentError,   // Σ abs(f − t) / t × 100 over abs(f − t) > 0 (rows all have t > 0)
};

struct ScoreRows {
  // values[obs × stride + col]. The kernel reads one column past a selection's last column
  // (into the next row; its value is never used): every row needs one readable double after
  // its last column. Rows read where they lie have none after the last row: `last` then
  // holds a copy of it followed by one, and is read in its place.
  const double* values = nullptr;
  std::size_t stride = 0;
  const double* targets = nullptr;  // one per row (unused for kRatio)
  std::int32_t count = 0;           // rows
  double mean = 0.0;                // target mean (kRatio)
  const double* last = nullptr;     // null, or row count − 1 with one readable double after it
};

struct LaneColumns {
  const std::int32_t* prefix = nullptr;  // the shared leading columns
  int prefixCount = 0;
  const std::int32_t* middle = nullptr;  // per pair; null when selections have one column
  const std::int32_t* last = nullptr;    // per pair: last column of its first lane
  int pairs = 0;
};

// Adds observations [begin, end) into sums[0 … 2 × pairs − 1]. Lane l's weights are
// weights[p × weightStride + l] for p = 0 (intercept), then one per column in order.
void AccumulateScores(ScoreKind kind, const ScoreRows& rows, std::int32_t begin, std::int32_t end,
                      const LaneColumns& columns, const double* weights, std::size_t weightStride,
                      double* sums);

}  // namespace tarnix::kernels
