// The fit-ratio search (mode 0) by branch and bound over supersets: in exact arithmetic a
// superset's fit ratio bounds that of every selection inside it, so whole branches of the
// visit order can be passed over by estimates whose margins are proven to cover their own
// rounding and the exact route's. The exact scores of the selections left decide, in visit
// order, so the outcome is the literal search's own. The argument: docs/search/superset-walk.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/task_threads.h"
#include "search/threads/sharing.h"
#include "search/scoring/pair_scoring.h"
#include "search/plan/search_plan.h"

namespace tarnix::superset {

struct SupersetOutcome {
  std::vector<std::int32_t> best;  // the selection that the literal search keeps
  double rMax = 0.0;               // its score
  std::uint64_t candidates = 0;    // selections that got the exact arithmetic
  std::int32_t essential = 0;      // columns that every selection walked had to hold
  // The best selection's weights (k + 1, the constant first) as the subset fit solves them,
  // when the decision kept them from its exact score; else empty.
  std::vector<double> weights;
};

// For plan.mode 0, every observation fitted or a leading share of them. Returns false,
// deciding nothing, when the data do not suit the bounds (values that are not finite, a
// table whose error bound cannot be proven small, a poorly conditioned table) or the bounds
// prune too little to pay; the caller then searches selection by selection. When it
// returns true, some fitted selection beat the starting score 0.0, and `out` names the
// last one that did in visit order, as the literal search's comparisons leave it. Large
// trees are walked on up to scratch.size() threads, the calling one included, the others
// from `helperThreads` (new threads when null), as `sharing` says; the outcome does not
// depend on them.
bool SupersetSearch(const plan::SearchPlan& plan, std::vector<scoring::PairScratch>& scratch, SupersetOutcome& out,
                    TaskThreads* helperThreads = nullptr, const threads::Sharing& sharing = {});

}  // namespace tarnix::superset
