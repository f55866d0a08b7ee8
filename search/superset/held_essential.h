// With observations held out of the fit (weights fitted on the first m, the score over all
// N): a proven bound of the score of every selection without a given column, sharp where
// the held-out observations are like the fitted ones, which the held-out factor c of the
// superset walk is not (it takes the worst direction for every selection at once). The
// argument and its rounding: docs/search/held-essential.md.
#pragma once

#include <cstdint>
#include <vector>

#include "search/plan/search_plan.h"

namespace tarnix::superset {

// For each column of `columns`: a proven bound from above of √(SST × true score) of every
// selection without that column (+inf where none is shown, or where the estimate does not
// come below `useful`, a value of √(SST × score) above which a bound does not help).
// `targetRoot`: T ≥ √(Σ t²) over all observations; `inflation`: a proven HeldInflationBound.
void HeldLackingRoots(const plan::SearchPlan& plan, double targetRoot, double inflation,
                      const std::vector<std::int32_t>& columns, double useful, std::vector<double>& out);

}  // namespace tarnix::superset
