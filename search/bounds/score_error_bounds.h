// Proven bounds on how far the fit ratios that the search computes in floating point can
// lie from the true least-squares ones, for every selection of a given size at once. The
// superset walk may pass over a selection only by these bounds, and the absolute-error walk
// takes its terms from them. The argument: docs/search/score-error-bounds.md.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "search/kernels/rounding.h"
#include "search/plan/search_plan.h"

namespace tarnix::bounds {

// A lower bound, proven for the rounding of its own arithmetic, of the smallest eigenvalue
// of D·M·D, where M is the symmetric p × p matrix `m` (row-major) and D the diagonal of the
// doubles `scale`. Returns a value ≤ 0 when none above 0 can be shown.
double SmallestEigenvalueBound(const std::vector<double>& m, const std::vector<double>& scale, std::size_t p);

// Lower bounds, proven for the rounding of their own arithmetic, of every pivot of X = D·M·D
// taken last, after all the other indices: c_i = 1/(X⁻¹)_ii. Every principal submatrix X_F
// then has det(X_F) ≥ Π_{i∈F} c_i (docs/search/score-error-bounds.md, B). An entry is 0 where
// no bound above 0 was shown; all are 0 when X cannot be factored.
std::vector<double> LastPivotBounds(const std::vector<double>& m, const std::vector<double>& scale, std::size_t p);

// An upper bound of per(A_F) for every set F of `order` indices, A the p × p matrix `a` of
// magnitudes (row-major, every entry ≥ 0): the smallest of the product of the largest row
// sums, order!·(the largest entry)^order, and the sum over fixed points (docs/search/
// score-error-bounds.md, B). Rounded up.
double PermanentBound(const std::vector<double>& a, std::size_t p, int order);

struct ScoreErrorBounds {
  bool proven = false;
  // |exact score − true score|, every selection of plan.k columns whose true score is at
  // most 1 (with observations held out, the true score is Σ (f − mean)² over all of them
  // with the weights fitted on the first ones, over SST, and can exceed 1).
  double exactRoute = 0.0;
  double estimates = 0.0;   // |estimate − true fit ratio|, every selection and superset (all fitted)
  // Each residual that the eliminations compute from `centred` lies within
  // residualShare × the true residual of the true one.
  double residualShare = 0.0;
  double sumsError = 0.0;  // ≥ |computed − true| of SST and of the target's centred diagonal
  double sumsShare = 0.0;  // c_S: each centred entry lies within c_S·√(P_ii·P_jj) of its true one
  double targetRoot = 0.0; // T ≥ √(Σ t²) over all observations
  // The exact route's terms (the note's part B), for the sums of absolute errors:
  // ζ ≥ ‖X·(w − w*)‖ (X the rows with the constant, w the exact route's weights, w* the
  // true ones) and U ≥ ‖S⁻¹·w‖ (S the diagonal of 1/√A_pp), every selection of plan.k
  // columns.
  double weightsApart = 0.0;
  double weightsNorm = 0.0;
  // The estimates' terms (part C): λ_C, a lower bound of the smallest eigenvalue of the
  // true centred sums in the scaling of the computed diagonal, and Σ μ_i ≥ the raw sums of
  // squares over it.
  double centredEigen = 0.0;
  double muSum = 0.0;
  // The held-out factor c these bounds were proven with (1 with every observation fitted):
  // P_all ≤ c·P_fit (part D).
  double heldInflation = 1.0;
};

// The centred sums that BoundScoreErrors takes: (n + 1) × (n + 1), entry
// fl(A_ij − fl(A_0i·A_0j)/m) over the columns and the target, m = plan.fitted; on the
// target's diagonal plan.sst when every observation is fitted, else the fitted targets'
// sum of squares about their own mean (as the superset walk's tree forms it).
void CentredSums(const plan::SearchPlan& plan, std::vector<double>& out);

// `centred`: the (n + 1) × (n + 1) centred sums that the branch and bound eliminates from
// (columns, then the target, centred over the fitted observations; plan.sst on its
// diagonal when all are fitted), as it builds them. `heldInflation`: 1 when every
// observation is fitted, else a proven HeldInflationBound.
ScoreErrorBounds BoundScoreErrors(const plan::SearchPlan& plan, const std::vector<double>& centred,
                                  double heldInflation = 1.0);

// With observations held out of the fit: a proven c ≥ 1 such that wᵀ·P_all·w ≤ c·wᵀ·P_fit·w
// for every vector w, P the true sums Σ v·vᵀ (v = (1, x₀ … x_{n−1})) over all observations
// and over the fitted ones. So any weights send their forecasts over all observations at
// most c times as far (in squares) from any point as over the fitted ones. 0 when none can
// be shown.
double HeldInflationBound(const plan::SearchPlan& plan);

// How far an entry c·f − a of the computed sums (f over the fitted observations, a over all
// of them) can lie from the same entry of c·P_fit − P_all: the two roundings of forming it
// and the sums' own errors (|F − P_fit| ≤ γ(m)·√(P_ii·P_jj), P_ii ≤ F_ii/(1 − γ(m));
// likewise A over N). rootF = √(F_ii·F_jj), rootA = √(A_ii·A_jj); gm = γ(m)/(1 − γ(m)),
// gN = γ(N)/(1 − γ(N)). Before kSlack.
inline double HeldDifferenceError(double c, double f, double a, double rootF, double rootA, double gm, double gN) {
  return 2.0 * kernels::kUnit * (c * std::fabs(f) + std::fabs(a)) + c * gm * rootF + gN * rootA;
}

}  // namespace tarnix::bounds
