// One thread's walk through every selection of k columns in visit order, for the search by
// lower bounds of the sum of absolute errors (docs/search/absolute-error-walk.md). The
// tree is the visit order itself: a node fixes leading columns and leaves the columns from
// some s on to choose. Each node keeps the Schur complement of the centred sums with its
// leading columns eliminated, over the columns left, the target and one column per plane
// (a sign vector s_p); the target's entry against plane p after a selection's columns are
// eliminated is s_pᵀ·r, r the selection's least-squares residual, a lower bound of Σ |r|.
// A node just above the leaves reads each selection's entries off its own sums, so every
// selection costs a few operations per plane.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/absolute_error/plane_columns.h"

namespace tarnix::absolute_error {

// How many candidates the walks of one search may leave, shared by its threads: at most
// `cap`, and once `measured` selections are walked, no more than `early` and
// `perSelection` for each selection walked so far. Only how soon a walk gives up
// depends on it.
struct WalkBudget {
  std::uint64_t cap = 0, early = 0;
  double perSelection = 0.0, measured = 0.0;
  std::atomic<std::uint64_t> counted{0}, walked{0};
  WalkBudget(std::uint64_t c, std::uint64_t e, double p, double m) : cap(c), early(e), perSelection(p), measured(m) {}
  // Counts one more candidate; false when the budget is spent.
  bool Take(std::uint64_t walkedHere) {
    const std::uint64_t n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n > cap) return false;
    if (n <= early) return true;
    const double seen = static_cast<double>(walked.load(std::memory_order_relaxed) + walkedHere);
    return seen < measured || static_cast<double>(n - early) <= perSelection * seen;
  }
};

// A selection left to the exact route, with the largest entry less its margin over the
// planes walked.
struct BoundedSelection {
  std::vector<std::int32_t> columns;
  double low;
};

class TreeWalk {
 public:
  // root: the (n + 1) × (n + 1) centred sums (columns, then the target). `essential`: the
  // columns every selection that can reach the bar holds, ascending. A selection is passed
  // over when some plane's entry less its margin exceeds `bar`; the others become
  // candidates, taken from `budget`.
  TreeWalk(const std::vector<double>& root, const PlaneColumns& planes, std::int32_t n, std::int32_t k,
           const std::vector<std::int32_t>& essential, double bar, WalkBudget& budget);

  // The subtree of the node with the leading columns `prefix` (ascending, at most k − 2 of
  // them; a node that holds no selection is passed over). False when a pivot is not
  // positive (the bounds do not hold), the prefix is longer, or the candidates spend the
  // budget.
  bool Walk(const std::vector<std::int32_t>& prefix);

  // The selections the walk left to the exact route.
  // (Made here from what the walk kept, so that the walk's threads allocate almost
  // nothing: under Wine their allocations wait on one another.)
  std::vector<BoundedSelection>& candidates();
  // The same selections as kept by the walk, not yet made by candidates(): k columns each,
  // one after another, and their bounds (the search reads them as they stand, flat).
  const std::vector<std::int32_t>& keptColumns() const { return keptColumns_; }
  const std::vector<double>& keptLows() const { return keptLows_; }

 private:
  struct Level {
    // M: r × r (upper triangle read; with one column a selection, the root's diagonal
    // alone), dg: M's diagonal, tv: r, pv: q × r, tp: q.
    std::vector<double> M, dg, tv, pv, tp;
    std::size_t r = 0;
    bool complete = true;   // pv holds every plane (else the first alone)
    std::size_t pivot = 0;  // the column of the level above that this one eliminated
  };
  // Level f + 1 (at most k − 2) from level f with its relative column c eliminated.
  bool Enter(std::size_t f, std::size_t c);
  bool Node(std::size_t f, std::int32_t s);
  // With one column a selection: the root's columns are the selections.
  bool Leaves();
  bool LeafRun(std::size_t f, std::size_t c, std::int32_t s);
  // Completes level f's entries of the planes after the first.
  void EnsurePlanes(std::size_t f);
  bool Survivors(std::size_t f, std::size_t c, std::size_t from, std::size_t count, std::int32_t s);
  // Whether a node at depth f whose next column is `col` (so columns s … col − 1 are left
  // out) can still hold a selection with every essential column.
  bool Allowed(std::size_t f, std::int32_t s, std::int32_t col) const;

  std::vector<BoundedSelection> candidates_;
  // The candidates met and not yet made: k columns each, and their bounds.
  std::vector<std::int32_t> keptColumns_;
  std::vector<double> keptLows_;
  void Keep(double low);
  const PlaneColumns& planes_;
  std::int32_t n_, k_;
  std::size_t q_;
  WalkBudget& budget_;
  // Selections walked and not yet added to the budget's count.
  std::uint64_t walked_ = 0;
  void Walked(std::uint64_t leaves);
  bool TakeCandidate() { return budget_.Take(walked_); }
  std::vector<std::int32_t> nextEssential_;  // per s: the first essential column ≥ s, or n
  std::vector<std::int32_t> essentialFrom_;  // per s: essential columns ≥ s
  std::vector<Level> levels_;
  std::vector<std::int32_t> prefix_;
  std::vector<std::size_t> alive_;
  std::vector<double> ratio_, low_, cuts_;
};

// The nodes the search hands out as tasks, in visit order: those of the first two leading
// columns, never below the node just above the leaves (the whole tree with two columns or
// fewer a selection). Some hold no selection, which the walk passes over.
std::vector<std::vector<std::int32_t>> WalkTasks(std::int32_t n, std::int32_t k);

}  // namespace tarnix::absolute_error
