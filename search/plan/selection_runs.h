// The visit order of the search cut into work: runs (selections that share all but their
// last column, which counts up) and groups (runs that share all but their last two).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/combination.h"

namespace tarnix::plan {

// Two selections side by side: the group's leading columns, the middle column, and last
// columns `last` and last + 1 (the second lane only when `lanes` is 2).
struct LanePair {
  std::size_t prefixAt;  // the group's first leading column in the window's prefix store
  std::int32_t middle;   // column k − 2 (none when k = 1)
  std::int32_t last;
  std::int32_t lanes;
  std::size_t out;       // result slot of the first lane in the window
};

// Consecutive pairs of one group: the unit of work handed to a thread.
struct Item {
  std::size_t firstPair;
  std::int32_t pairs;
};

// Steps through the runs of the lexicographic visit order of k out of n (1 ≤ k ≤ n).
class RunCursor {
 public:
  RunCursor(std::int32_t n, std::int32_t k) : n_(n), k_(k) {
    if (k >= 3)
      for (std::int32_t i = 0; i < k - 2; ++i) prefix_.push_back(i);
    middle_ = k >= 2 ? (prefix_.empty() ? 0 : prefix_.back() + 1) : -1;
  }
  const std::vector<std::int32_t>& prefix() const { return prefix_; }  // k − 2 leading columns
  std::int32_t middle() const { return middle_; }
  std::int32_t firstLast() const { return middle_ + 1; }  // 0 when k = 1
  std::int32_t length() const { return n_ - firstLast(); }
  unsigned group() const { return group_; }
  // Moves to the next run; false after the last one.
  bool Advance() {
    if (k_ == 1) return false;
    if (++middle_ <= n_ - 2) return true;
    if (k_ < 3 || NextCombination(prefix_, n_ - 2) == 0) return false;
    middle_ = prefix_.back() + 1;
    ++group_;
    return true;
  }

 private:
  std::int32_t n_, k_;
  std::vector<std::int32_t> prefix_;
  std::int32_t middle_;
  unsigned group_ = 0;
};

}  // namespace tarnix::plan
