// Columns without which no selection can reach a given sum of absolute errors, shown by
// the least absolute deviations of the fit of every other column. For any vector u and any
// weights w on the columns A (all but column j, with the constant):
//   Σ |t_i − (X_A·w)_i| ≥ (uᵀt − (X_Aᵀu)ᵀw) / max|u_i|,
// and every selection without column j fits weights on such columns. With u the residual
// signs of the fit of A projected off X_A, X_Aᵀu is nearly 0 and the bound nearly the least
// absolute deviations of A; where a column carries much of the target, that exceeds the
// bar, and every selection without it is passed over at once. The argument and its
// rounding: docs/search/absolute-error-walk.md, "The essential columns".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/bounds/score_error_bounds.h"
#include "search/plan/search_plan.h"

namespace tarnix::absolute_error {

// Bounds of the sum that the search computes for a selection, from a true lower bound L of
// Σ |t − X·w| at the exact route's weights w: the computed sum is at least
// (1 − (N + 1)·u)·(L − forecastSlack), forecastSlack covering the forecasts' rounding and
// underflow (docs/search/error-planes.md, steps 1 and 5, with Σ_p A_p·|w_p| ≤
// √(N·(k + 1)·c)·U, c = bounds.heldInflation: the forecasts run over all N observations,
// the weights' scaling is the fitted sums').
double ForecastSlack(const plan::SearchPlan& plan, const bounds::ScoreErrorBounds& bounds);

// A value that a computed L − slack must exceed for the computed sum to exceed barSum > 0.
double SumThreshold(const plan::SearchPlan& plan, double barSum);

// The columns, ascending, that every selection whose computed sum of absolute errors can be
// at most `barSum` holds. Tries at most k columns, those whose absence costs the most
// squared error and whose error sum could plausibly exceed the bar, each in two passes over
// the rows on the calling thread. `centred`: the centred sums (CentredSums).
std::vector<std::int32_t> EssentialColumns(const plan::SearchPlan& plan, const std::vector<double>& centred,
                                           const bounds::ScoreErrorBounds& bounds, double barSum);

// Least-squares weights in double arithmetic of the target on `columns` from the centred
// sums: weights[0] the constant, then one per column. False when the sums are not positive
// definite there.
bool FitInDouble(const plan::SearchPlan& plan, const std::vector<double>& centred, const std::vector<std::int32_t>& columns,
                 std::vector<double>& weights);

// r_i = y_i − constant − Σ_a x_i[cols[a]]·w[a] for every observation, in double
// arithmetic (for bounds: the order of the additions is not the subset fit's).
void Residuals(const plan::SearchPlan& plan, const double* y, const std::size_t* cols, const double* w, std::size_t count,
               double constant, double* r);

}  // namespace tarnix::absolute_error
