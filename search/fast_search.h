// The best-subset search over a table read once: every selection's normal equations come
// from sums formed once over all columns, the selections are scored on several threads,
// and the outcome is decided by replaying the comparisons in visit order. It decides what
// the one-selection-at-a-time search (LiteralSearch) would leave in the caller's arrays;
// StoreSearchResult then makes those stores. How: docs/search/fast-search.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/task_threads.h"
#include "search/method_arrays.h"
#include "search/search_members.h"
#include "search/search_outcome.h"
#include "search/absolute_error/search.h"
#include "search/plan/search_table.h"
#include "search/scoring/error_planes.h"
#include "search/threads/sharing.h"

namespace tarnix {

struct SearchResult {
  SearchOutcome outcome;
  // Some selection beat the starting score: the caller's forecasts 0 … N − 1 and weights
  // 0 … k receive `forecasts` and `weights` (those of the last selection that did, which
  // is what the literal search's stores leave), also when the search failed later on.
  bool stored = false;
  std::vector<double> weights;
  std::vector<double> forecasts;
  // The best selection, for the column numbers 0 … k − 1 when the search completed.
  std::vector<std::int32_t> best;
};

// What the bound routes did, added up over the searches that are given it (for
// benchmarks; the result does not depend on it).
struct SearchCounts {
  scoring::ErrorPlaneCounts planes;   // the windows' error planes (modes 1 and 3)
  absolute_error::WalkCounts walks;   // the absolute-error walks that decided a search
};

struct SearchOptions {
  // Threads to score on, the calling thread included; 0 means one per processor. The
  // result does not depend on it.
  int threads = 0;
  // Where the tree walks get their helper threads: the platform's kept threads where it
  // has them; new threads when null.
  TaskThreads* helperThreads = nullptr;
  // When the work is shared with threads beyond the calling one (threads::Sharing::Forced()
  // for tests).
  threads::Sharing sharing;
  // Where the search adds what its bound routes did; none when null.
  SearchCounts* counts = nullptr;
  // Whether the tree routes may decide the search before the windows (tests of the windows'
  // own pruning turn them off). The result does not depend on it.
  bool trees = true;
};

// Searches the selections of k columns out of table.columns as LiteralSearch does, with
// members.scoreMode as set by BeginSearch and the fit fraction `fraction`. Changes the
// members as the literal search's subset fits would: checkValue 0.0 once a fit succeeded,
// weightList emptied once a fit was attempted. Never throws: a table whose sizes do not
// agree, exhausted memory (outcome.outOfMemory) or a thread failure give rMax −5.0 with
// nothing to store.
SearchResult FastSearch(SearchMembers& members, const plan::SearchTable& table, std::int32_t k,
                        double fraction, const SearchOptions& options = {});

// The stores of a result, in the literal search's order: forecasts 0 … N − 1 and weights
// 0 … k when stored, then the best selection's column numbers when completed. Returns
// the outcome for rMax and checkpc.
SearchOutcome StoreSearchResult(const SearchResult& result, MethodArrays& arrays);

}  // namespace tarnix
