// An upper bound on the regression sum of squares that a subset fit computes for given
// weights, taken from sums over all observations instead of a pass over them. The search
// skips a selection whose bound shows that its fit ratio cannot beat the best so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix {

struct RatioBoundSums {
  // gram[i × stride + j] = Σ z_i z_j and absGram[i × stride + j] = Σ |z_i| |z_j| over all
  // N observations in order, with z = (1, x_0 … x_{n−1}).
  const double* gram = nullptr;
  const double* absGram = nullptr;
  std::size_t stride = 0;
  std::int32_t N = 0;
  double mean = 0.0;  // the target mean the fit subtracts
};

// index[0 … k]: the Gram index of each weight (0 for the intercept, column + 1). Returns
// a value ≥ the sum Σ (f − mean)² that FitSubset forms with these weights in double
// arithmetic (forecast f = w[0] + Σ x × w rounded step by step, then the sum in order),
// or +inf or NaN when no bound is at hand. A sum that overflows on the way is not
// bounded, but it never scores better than a finite one (its ratio is −0.1 or NaN).
double RatioSumUpperBound(const RatioBoundSums& sums, const std::size_t* index, const double* weights, int k);

}  // namespace tarnix
