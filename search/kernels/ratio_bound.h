// An upper bound on the regression sum of squares that a subset fit computes for given
// weights, taken from sums over all observations instead of a pass over them. The search
// skips a selection whose bound shows that its fit ratio cannot beat the best so far. The
// argument and its constants: docs/search/ratio-bound.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix::kernels {

struct RatioBoundSums {
  // gram[i × stride + j] = Σ z_i z_j over all N observations in order, with
  // z = (1, x_0 … x_{n−1}).
  const double* gram = nullptr;
  std::size_t stride = 0;
  const double* norms = nullptr;  // norms[i] = √gram[i × stride + i]
  std::int32_t N = 0;
  double mean = 0.0;  // the target mean the fit subtracts
  // The factors of the bound that depend only on N and k (RatioBoundTerms), for k columns.
  int k = -1;
  double normSlack = 0.0, squareShare = 0.0, forecastShare = 0.0, meanShare = 0.0;
  double rootTiny = 0.0, gramTiny = 0.0, productsTiny = 0.0, passTiny = 0.0, growth = 0.0, tail = 0.0;
};

// Sets the factors of `sums` that depend only on its N and on k (the note's steps 2 to 5).
void RatioBoundTerms(RatioBoundSums& sums, int k);

// For the two selections of a lane pair: indexA and indexB give the Gram index of each
// weight of either (0 for the intercept, column + 1), weights[p × weightStride + l] the
// weight p of lane l. Writes to bounds[l] a value ≥ the sum Σ (f − mean)² that FitSubset
// forms with those weights in double arithmetic (forecast f = w[0] + Σ x × w rounded
// step by step, then the sum in order), or +inf or NaN when no bound is at hand. A sum
// that overflows on the way is not bounded, but it never scores better than a finite one
// (its ratio is −0.1 or NaN). The sums' factors must be those for k (RatioBoundTerms).
void RatioSumUpperBounds(const RatioBoundSums& sums, const std::size_t* indexA, const std::size_t* indexB,
                         const double* weights, std::size_t weightStride, int k, double* bounds);

}  // namespace tarnix::kernels
