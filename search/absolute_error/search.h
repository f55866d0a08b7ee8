// The searches by sum of absolute errors (modes 1 and 3, with every observation fitted or
// the weights fitted on the leading ones and scored over all) by proven lower bounds: a selection is passed over, without its solve or its pass over the
// observations, when a bound shows that its computed score lies above the exact score of a
// selection already scored. The bounds come from sign vectors (planes) read off the centred
// sums for every selection, and from columns that no selection able to win can do without
// (essential_columns.h). The selections left are scored exactly and the outcome is decided
// by those exact scores in visit order, so it is the literal search's. The argument:
// docs/search/absolute-error-walk.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/task_threads.h"
#include "search/plan/search_plan.h"
#include "search/threads/sharing.h"

namespace tarnix::absolute_error {

struct AbsoluteErrorOutcome {
  std::vector<std::int32_t> best;  // the selection that the literal search keeps
  double rMax = 0.0;               // its score
  std::uint64_t candidates = 0;    // selections the walk left to the exact route
  std::uint64_t scored = 0;        // selections that got a pass over the observations
  std::uint64_t scoredAhead = 0;   // of those, exact scores that helper threads made ahead
  std::uint64_t planes = 0;
  std::uint64_t essential = 0;     // columns shown essential
};

// Restricted by essential columns to at most this many selections, the search scores them
// directly and walks nothing.
constexpr std::uint64_t kScoredDirectly = 64;

// Searches decided here, and their candidates, exact scores and essential columns in sum
// (for benchmarks).
struct WalkCounts {
  std::uint64_t decided = 0, candidates = 0, scored = 0, essential = 0;
  void Add(const AbsoluteErrorOutcome& out) {
    ++decided;
    candidates += out.candidates;
    scored += out.scored;
    essential += out.essential;
  }
};

// For plan.mode 1 or 3 with finite rows and targets, every observation fitted or some held
// out (the sums over all of them in plan.fullGram). Returns
// false, deciding nothing, when the data do not suit the bounds (an error bound that cannot
// be proven, a bar that is not above 0, or bounds that leave too many selections); the
// caller then searches selection by selection. When it returns true, some selection beat
// the starting score, and `out` names the one that the literal search keeps. Large walks
// run on up to `slots` threads, the calling one included, the others from `helperThreads`
// (new threads when null), as `sharing` says; the outcome does not depend on them.
bool AbsoluteErrorSearch(const plan::SearchPlan& plan, int slots, AbsoluteErrorOutcome& out,
                         TaskThreads* helperThreads = nullptr, const threads::Sharing& sharing = {});

}  // namespace tarnix::absolute_error
