// Proven bounds on how far the fit ratios that the search computes in floating point can
// lie from the true least-squares ones, for every selection of a given size at once.
// The branch and bound over supersets (superset_search.h) may pass over a selection only
// by these bounds; the argument is written out at the top of score_error_bound.cpp.
#pragma once

#include <cstddef>
#include <vector>

#include "search/search_plan.h"

namespace tarnix {

// A lower bound, proven for the rounding of its own arithmetic, of the smallest eigenvalue
// of D·M·D, where M is the symmetric p × p matrix `m` (row-major) and D the diagonal of the
// doubles `scale`. Returns a value ≤ 0 when none above 0 can be shown.
double SmallestEigenvalueBound(const std::vector<double>& m, const std::vector<double>& scale, std::size_t p);

struct ScoreErrorBounds {
  bool proven = false;
  double exactRoute = 0.0;  // |exact score − true fit ratio|, every selection of plan.k columns
  double estimates = 0.0;   // |estimate − true fit ratio|, every selection and superset
};

// `centred`: the (n + 1) × (n + 1) centred sums that the branch and bound eliminates from
// (columns, then the target with plan.sst on its diagonal), as it builds them.
ScoreErrorBounds BoundScoreErrors(const SearchPlan& plan, const std::vector<double>& centred);

}  // namespace tarnix
