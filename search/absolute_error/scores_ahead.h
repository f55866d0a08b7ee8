// Exact scores of the absolute-error rounds' candidates made ahead on helper threads. The
// rounds (one thread) name the candidates they will or may soon need, most urgent first;
// helpers score them in that order against no best (the full score); the rounds, reaching
// a candidate whose score they need, take it from the helpers or, where no helper has
// taken it yet, make it themselves as they would alone. So which thread makes a score
// changes nothing the rounds decide (docs/search/absolute-error-walk.md, "Threads").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "search/plan/search_plan.h"
#include "search/scoring/pair_scoring.h"
#include "search/search_members.h"

namespace tarnix::absolute_error {

// A selection's full exact score as a helper made it; `exact` false where it could not be
// made (the fit failed, or the helper ran out of memory): the rounds then make it again.
struct AheadScore {
  double score = kNoScore;
  bool exact = false;
};

class ScoresAhead {
 public:
  explicit ScoresAhead(const plan::SearchPlan& plan) : plan_(plan) {}

  // The rounds' side (one thread). Add: a new entry for `cols` (ascending), its index.
  std::size_t Add(const std::vector<std::int32_t>& cols);
  // The entries the helpers are to score next, in this order (replacing the last order).
  void Ask(const std::vector<std::size_t>& order);
  // Whether a thread has taken the entry.
  bool Taken(std::size_t entry) const;
  // The entry's score made ahead (waiting for the helper that makes it), or null when no
  // helper had taken it: it is then the caller's to make, and no helper takes it.
  const AheadScore* TakeOrWait(std::size_t entry);
  // No more entries: the helpers return from Help once their current score is made.
  void Close();

  // A helper's side: scores the entries asked for until Close, with its own scratch
  // (usePlanes off). Does not throw.
  void Help(scoring::PairScratch& scratch);

 private:
  enum State : int { kFree = 0, kTaken = 1, kMade = 2 };
  struct Entry {
    std::vector<std::int32_t> columns;
    std::atomic<int> state{kFree};
    AheadScore score;
  };

  const plan::SearchPlan& plan_;
  // Grown by the rounds under the lock (a deque keeps every entry where it is); read by
  // the helpers under the lock, by the rounds at any time.
  std::deque<Entry> entries_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::vector<std::size_t> order_;
  std::size_t next_ = 0;  // the next of order_ a helper looks at
  bool closed_ = false;
};

}  // namespace tarnix::absolute_error
