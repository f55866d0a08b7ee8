// The selections the absolute-error walk starts from: a greedy forward choice by squared
// error, then exchanges of one column while they lower it. Any choice would do for the
// proof; a good one sets a low first bar and planes that pass over most selections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/plan/search_plan.h"

namespace tarnix::absolute_error {

// The `most` selections of k out of n met on the way with the lowest squared error (each
// ascending, each once), lowest first, by their residuals in the centred sums `centred`
// ((n + 1) × (n + 1), columns then the target). With `held` (a plan whose weights are
// fitted on the leading observations and scored over all, plan.fullGram set), the squared
// error is that over every observation with the weights fitted on the leading ones, which
// is what its sums of absolute errors follow. Empty when no greedy choice can be made.
std::vector<std::vector<std::int32_t>> SquaredErrorLeaders(const std::vector<double>& centred, std::int32_t n,
                                                           std::int32_t k, std::size_t most,
                                                           const plan::SearchPlan* held = nullptr);

}  // namespace tarnix::absolute_error
