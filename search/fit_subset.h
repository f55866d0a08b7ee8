// The subset fit: one selection of columns fitted by least squares on a leading share of
// the observations, forecast over all of them and scored by the member score mode.
#pragma once

#include <cstdint>

#include "search/search_members.h"

namespace tarnix {

// rows[obs][j]: value of the j-th selected column for observation obs (obs = 0 … N − 1,
// j = 0 … k − 1); targets[0 … N − 1].
//
// Clamps `fraction` in place to at most 1 (a value above 1 or not a number becomes 1.0)
// and refuses the fit, returning 0, unless k + 1 ≤ N × fraction (so a fraction of 0 or
// below refuses every selection; k < 0 or N < 0 are refused too). Otherwise fits the
// weights on the first trunc(N × fraction) observations; a singular system returns 0.
// On success writes weights[0 … k] and forecasts[0 … N − 1], sets members.checkValue to
// 0.0, stores the score and returns 1. The score is −0.1 unless the mode defines it:
//   0  SSR / SST when both are non-zero (not NaN) and the quotient is below 1
//   1  SAE / N when SAE > 0, else 0.0        3, 4  SAE
//   2  SPE / N when SPE > 0 (SPE sums abs(f − t) / t × 100 over t > 0, abs(f − t) > 0)
// members.weightList is emptied on every call. std::bad_alloc propagates.
int FitSubset(SearchMembers& members, const double* const* rows, std::int32_t k,
              std::int32_t N, const double* targets, double* weights, double& score,
              double* forecasts, double& fraction);

// The score of a fit from its sums over all N observations, by the rules above (only the
// sum that the mode uses is read).
double ScoreFromSums(std::int32_t mode, double ssr, double sst, double sae, double spe, std::int32_t N);

}  // namespace tarnix
