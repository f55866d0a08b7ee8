// One search call over fake arrays by either route, as the component makes it.
#pragma once

#include <cstdint>

#include "fake_arrays.h"
#include "search/best_subset.h"
#include "search_fixtures.h"

namespace tarnix::testing {

struct SearchRun {
  SearchOutcome out;
  FakeArrays arrays;
  Members members;
  double rMax = 0.0;       // what the caller's rMax holds afterwards
  double checkpc = -1.25;  // what the caller's checkpc holds afterwards (a marker on entry)
};

// threads > 1 shares every part of the work that can be shared on that many threads from
// the start, whatever the size of the search and the clock (threads::Sharing::Forced()):
// the windows' pool is up before the first window and every tree walk goes to helpers;
// 0 leaves the choice to the search. `counts`, when given, receives what the bound routes
// did.
inline SearchRun RunSearch(SearchRoute route, const FakeArrays& arrays, double rMaxIn, std::int32_t k,
                           double fraction, std::int32_t N = -1, int threads = 0, Members members = {},
                           SearchCounts* counts = nullptr, bool trees = true) {
  SearchRun run;
  run.arrays = arrays.Clone();
  run.members = members;
  const std::int32_t n = static_cast<std::int32_t>(arrays.input.size());
  if (N < 0) N = n > 0 ? static_cast<std::int32_t>(arrays.input[0].size()) : 0;
  SearchMembers view = run.members.View();
  run.rMax = BeginSearch(view, rMaxIn);
  SearchOptions options;
  options.threads = threads;
  options.counts = counts;
  options.trees = trees;
  if (threads > 1) options.sharing = threads::Sharing::Forced();
  run.out = CreateForecastSearch(view, run.arrays, n, N, k, fraction, route, options);
  run.rMax = run.out.rMax;
  if (run.out.completed) run.checkpc = run.out.checkValue;
  return run;
}

inline const char* RouteName(SearchRoute r) { return r == SearchRoute::kFast ? "fast" : "literal"; }

}  // namespace tarnix::testing
