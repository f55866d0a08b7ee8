// The search tests' check of the fast route against the literal one: over the same arrays,
// the same rMax to the bit, column numbers, weights, forecasts and checkpc, on each of the
// given thread counts (several threads share every part of the work that can be shared,
// whatever its size and the clock: threads::Sharing::Forced()). With `trees` false the
// fast route searches by its windows alone.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "search_run.h"

namespace tarnix::testing {

inline ::testing::AssertionResult SameAsLiteral(const std::vector<std::vector<double>>& columns,
                                                const std::vector<double>& targets, int k, double mode,
                                                double fraction, std::initializer_list<int> threadCounts,
                                                SearchCounts* counts = nullptr, bool trees = true) {
  FakeArrays a;
  a.input = Table(columns);
  *a.targets = Doubles(targets);
  *a.forecasts = Untouched(targets.size());
  *a.weights = Untouched(static_cast<std::size_t>(k) + 1);
  *a.columns = Untouched(static_cast<std::size_t>(k));
  const SearchRun literal = RunSearch(SearchRoute::kLiteral, a, mode, k, fraction);
  for (int threads : threadCounts) {
    const SearchRun fast = RunSearch(SearchRoute::kFast, a, mode, k, fraction, -1, threads, {}, counts, trees);
    if (Bits(fast.rMax) != Bits(literal.rMax) || *fast.arrays.columns != *literal.arrays.columns ||
        *fast.arrays.weights != *literal.arrays.weights || *fast.arrays.forecasts != *literal.arrays.forecasts ||
        Bits(fast.checkpc) != Bits(literal.checkpc))
      return ::testing::AssertionFailure() << "literal " << Describe(*literal.arrays.columns) << " score "
                                           << literal.rMax << ", fast on " << threads << " threads "
                                           << Describe(*fast.arrays.columns) << " score " << fast.rMax;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tarnix::testing
