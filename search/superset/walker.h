// One thread's walk through the branch and bound over supersets: the suffix sweeps of the
// nodes, the bounds of the leaves, and what the walk found (docs/search/superset-walk.md).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "search/superset/tree.h"

namespace tarnix::superset {

// One thread's walk through parts of the tree, with its own working storage, its copy of
// the bar and what it found.
class Walker {
 public:
  Walker(Tree& tree, scoring::PairScratch& scratch) : tree_(tree), scratch_(scratch), k_(tree.k()) {
    levels_.resize(static_cast<std::size_t>(k_) + 1);
  }

  // Greedy forward choice of k columns: a good first bar (all fitted: the choice is a
  // candidate; held out: its exact score raises the bar). False when it cannot be made.
  bool Greedy();

  // The whole tree from the root. False when the bounds do not suit the data, or when a
  // deadline set by SetDeadline passed (timedOut()).
  bool WalkAll() { return Node(0, 0, tree_.root(), static_cast<std::size_t>(tree_.n()) + 1, 1.0); }

  // A node of the shared walk handed out as a task: its leading columns, and the largest
  // loss on the path to it.
  struct Task {
    std::vector<std::int32_t> prefix;
    double loss;
  };
  // Takes the shared bar, then lists the task's children that can still beat it (each
  // with its largest loss), without going into them.
  bool TaskChildren(const Task& task, std::vector<std::pair<std::int32_t, double>>& out);
  // Takes the shared bar, then walks the task's subtree.
  bool WalkTask(const Task& task);

  // Takes the shared bar before a task.
  void Refresh() { bar_ = tree_.Exchange(bar_, nullptr); }

  // All fitted: the selections whose estimate reaches the bar; held out: those whose upper
  // bound does, between their two bounds.
  std::vector<LeafEstimate>& candidates() { return candidates_; }

  // A walk that should end by `deadline` (checked now and then): WalkAll returns false with
  // timedOut() set once it is past, and reached() names the node it was about to enter.
  // Every node before that one in visit order was walked (or passed over) in full, and
  // what the walk found there stands.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) {
    deadline_ = deadline;
    timed_ = true;
  }
  bool timedOut() const { return timedOut_; }
  const std::vector<std::int32_t>& reached() const { return reached_; }
  // Clears the deadline and the path it stopped on.
  void Untimed() {
    timed_ = timedOut_ = false;
    prefix_.clear();
  }

  // Bounds of ‖X_all·w'*‖ (high and low), w'* the true weights of the selection `sel` (k
  // columns, its computed residual `rss` on a path of largest loss `loss`) less the overall
  // mean on the intercept, so that its true score is ‖X_all·w'*‖² / SST; and rssHigh, a
  // bound from above of its true residual over the fitted observations. From any weights
  // b̃ (`b`; the closer to the true ones, the tighter): docs/search/superset-walk.md, "A
  // leaf's bounds". False when the weights or sums give no bound.
  struct Roots {
    double high = 0.0, low = 0.0, rssHigh = 0.0;
  };
  bool HeldRoots(const std::int32_t* sel, std::size_t k, const double* b, double rss, double loss, Roots& out);

 private:
  // A bar reached by `columns` (an estimate less its margin, a lower bound of its exact
  // score, or that score).
  void Raise(double value, const std::vector<std::int32_t>& columns) {
    if (!(value > bar_)) return;
    bar_ = tree_.Exchange(value, &columns);
  }
  // All fitted: a selection's estimate `r2` with its margin.
  void Leaf(const std::vector<std::int32_t>& columns, double r2, double margin) {
    if (r2 + margin >= bar_) {
      candidates_.push_back(LeafEstimate{columns, r2, margin});
      if (!tree_.Count()) tree_.Fail();
    }
    Raise(r2 - margin, columns);
  }

  // The subtree of the node with the leading columns prefix_ fixed; S: m × m over the
  // columns s … n − 1, then the target; `loss` the largest loss so far. False when the
  // bounds do not suit the data.
  bool Node(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss);
  // The children of such a node that can still beat the bar, each with its largest loss,
  // without going into them.
  bool Children(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss,
                std::vector<std::pair<std::int32_t, double>>& out);

  // The suffix sweep of a node: bound[j] the residual of F ∪ {s + j … n − 1}. Returns the
  // last child index, or −1 when the node has no child; −2 when the bounds do not suit.
  std::ptrdiff_t Sweep(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss);
  bool Leaves(std::int32_t s, const std::vector<double>& S, std::size_t m, double loss);

  // The inverse of the leading k − 1 columns' centred sums, shared by the leaves under one
  // node, and the weights of the target on them alone.
  void FactorPrefix(const std::int32_t* cols, std::size_t count);
  // out = P·v, P that inverse (v and out: the prefix's count entries).
  void ApplyPrefixInverse(const double* v, double* out);

  // With observations held out: an upper bound (returned) and a lower one (`lower`) of the
  // exact score of one selection A (its residual on the fitted observations computed as
  // `rss`), from its weights solved by LeafWeights and bounded by HeldRoots.
  double LeafUpper(const std::vector<std::int32_t>& sel, double rss, double loss, double& lower);

  // A leaf's weights in double arithmetic, by blocks from the prefix's inverse (leafB_);
  // false when they cannot be had.
  bool LeafWeights(const std::vector<std::int32_t>& sel);

  // With observations held out, a bound of every leaf under a node at once from the node's
  // prefix (the leaves' leading k − 1 columns), held in `anchor_` (docs/search/
  // superset-walk.md, "Every leaf of a node at once"). +inf when the node has no such bound.
  double AnchorUpper(double rss, double loss) const;

  struct Level {
    std::vector<double> work, bound, loss, child, column;
  };

  Tree& tree_;
  scoring::PairScratch& scratch_;
  std::vector<LeafEstimate> candidates_;
  // A task's node sums and room to build them, kept from task to task (allocating on
  // several threads at once can cost more than the work).
  std::vector<double> taskSums_, spareSums_;
  std::int32_t k_;
  double bar_ = -std::numeric_limits<double>::infinity();
  std::chrono::steady_clock::time_point deadline_;
  bool timed_ = false, timedOut_ = false;
  std::vector<std::int32_t> reached_;
  unsigned untimed_ = 0;  // nodes since the clock was last read
  std::vector<Level> levels_;
  std::vector<std::int32_t> prefix_;
  std::vector<double> prefixR_, prefixRInv_, prefixHalf_, prefixTarget_, prefixWeights_, leafR_, leafB_, leafV_, leafG_;
  std::vector<std::size_t> leafIndex_, prefixIndex_;
  std::size_t prefixKept_ = 0;  // leading columns of prefixR_ and prefixRInv_ that hold for prefixIndex_
  bool prefixOk_ = false;
  Roots anchor_;
  bool anchorOk_ = false;
};

}  // namespace tarnix::superset
