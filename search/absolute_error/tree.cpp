/*
 * Walks selections of k columns in ascending order by depth-first elimination and keeps those that
 * no plane rules out against the bar. WalkTasks cuts the selections into prefixes. Walk replays
 * one prefix through Enter, and Node goes down from there, with levels_ holding one set of reduced
 * sums per depth, which siblings overwrite in turn. The last two columns are tested straight from
 * the sums at depth k − 2, first against one plane and then, in Survivors, against them all. A
 * false result passes up through the recursion and ends the walk; it does not mean that nothing
 * was found.
 */
#include "search/absolute_error/tree.h"

#include <algorithm>
#include <limits>

#include "search/absolute_error/tree_kernels.h"
#include "search/kernels/rounding.h"

namespace tarnix::absolute_error {

namespace {
constexpr double kNone = -std::numeric_limits<double>::infinity();
}

TreeWalk::TreeWalk(const std::vector<double>& root, const PlaneColumns& planes, std::int32_t n, std::int32_t k,
                   const std::vector<std::int32_t>& essential, double bar, WalkBudget& budget)
    : planes_(planes), n_(n), k_(k), q_(planes.count), budget_(budget) {
  const std::size_t un = static_cast<std::size_t>(n), m = un + 1;
  // For a start column s, nextEssential_ gives the first essential column at or after s, or n when
  // there is none, and essentialFrom_ counts the essential columns from s on. Filling from the
  // back lets each entry build on the one after it. The binary search needs `essential` in
  // ascending order.
  nextEssential_.assign(un + 2, n);
  essentialFrom_.assign(un + 2, 0);
  for (std::size_t s = un + 1; s-- > 0;) {
    nextEssential_[s] = nextEssential_[s + 1];
    essentialFrom_[s] = essentialFrom_[s + 1];
    if (s < un && std::binary_search(essential.begin(), essential.end(), static_cast<std::int32_t>(s))) {
      nextEssential_[s] = static_cast<std::int32_t>(s);
      ++essentialFrom_[s];
    }
  }
  // One level per depth. A child has fewer columns than its parent, so the sizes reserved here for
  // the root's width cover the later resizes of these four arrays.
  levels_.resize(static_cast<std::size_t>(k));
  for (Level& L : levels_) {
    L.M.reserve(un * un);
    L.tv.reserve(un);
    L.pv.reserve(q_ * un);
    L.tp.reserve(q_);
  }
  Level& L = levels_[0];
  L.r = un;
  // With k = 1 nothing is eliminated and Leaves reads only the diagonal, so M holds n values here
  // instead of n × n.
  if (k == 1) {
    L.M.resize(un);
    for (std::size_t j = 0; j < un; ++j) L.M[j] = root[j * m + j];
  } else {
    L.M.resize(un * un);
    L.dg.resize(un);
    for (std::size_t a = 0; a < un; ++a) {
      for (std::size_t b = 0; b < un; ++b) L.M[a * un + b] = root[a * m + b];
      L.dg[a] = root[a * m + a];
    }
  }
  L.tv.resize(un);
  // Each row of root has n + 1 entries, the last of which is the column's sum with the target.
  for (std::size_t j = 0; j < un; ++j) L.tv[j] = root[j * m + un];
  L.pv.assign(planes.columns.begin(), planes.columns.begin() + static_cast<std::ptrdiff_t>(q_ * un));
  L.tp.assign(planes.target.begin(), planes.target.begin() + static_cast<std::ptrdiff_t>(q_));
  ratio_.reserve(un);
  low_.reserve(un);
  // Each plane's threshold, bar and margin rounded up: an entry above it proves the
  // selection passed over.
  cuts_.resize(q_);
  for (std::size_t q = 0; q < q_; ++q) {
    const double threshold = planes.margin[q] + bar;
    // The increase is relative, so it rounds up only a threshold above 0.
    cuts_[q] = threshold + threshold * 4.0 * kernels::kUnit;
  }
}

// Stores the current prefix_ in a flat array that candidates() later cuts into runs of k, so
// prefix_ must hold a full selection of k columns when this is called.
void TreeWalk::Keep(double low) {
  keptColumns_.insert(keptColumns_.end(), prefix_.begin(), prefix_.end());
  keptLows_.push_back(low);
}

// Moves the flat records into candidates_ and clears them, so a second call adds no selection
// twice.
std::vector<BoundedSelection>& TreeWalk::candidates() {
  const std::size_t k = static_cast<std::size_t>(k_);
  for (std::size_t i = 0; i < keptLows_.size(); ++i) {
    const auto first = keptColumns_.begin() + static_cast<std::ptrdiff_t>(i * k);
    candidates_.push_back(BoundedSelection{std::vector<std::int32_t>(first, first + static_cast<std::ptrdiff_t>(k)),
                                           keptLows_[i]});
  }
  keptColumns_.clear();
  keptLows_.clear();
  return candidates_;
}

// Adds to the shared budget in batches of at least 4096, which keeps threads from contending for
// the counter at each run of leaves. A smaller remainder stays in walked_, so the shared count can
// lag behind.
void TreeWalk::Walked(std::uint64_t leaves) {
  walked_ += leaves;
  if (walked_ >= 4096) {
    budget_.walked.fetch_add(walked_, std::memory_order_relaxed);
    walked_ = 0;
  }
}

// Eliminates relative column c from level f and writes the sums of the columns after it to level f
// + 1: with r = 10 and c = 3, six columns remain. A pivot that is not above 0, NaN included, gives
// false, since the division by it would prove nothing.
bool TreeWalk::Enter(std::size_t f, std::size_t c) {
  const Level& L = levels_[f];
  Level& D = levels_[f + 1];
  const std::size_t r = L.r, r2 = r - c - 1;
  const double p = L.M[c * r + c];
  if (!(p > 0.0)) return false;
  const double tvC = L.tv[c], inv = 1.0 / p;
  ratio_.resize(r2);
  D.M.resize(r2 * r2);
  D.dg.resize(r2);
  ChildSums(L.M.data(), r, c, inv, ratio_.data(), D.M.data(), D.dg.data());
  D.tv.resize(r2);
  ChildEntries(L.tv.data(), r, c, ratio_.data(), 1, D.tv.data());
  D.pv.resize(q_ * r2);
  D.tp.resize(q_);
  // Just above the leaves every selection meets the first plane, and only the few it
  // leaves meet the others: their entries wait until one does (EnsurePlanes).
  const bool lazy = static_cast<std::int32_t>(f) + 1 == k_ - 2;
  ChildEntries(L.pv.data(), r, c, ratio_.data(), lazy ? std::min<std::size_t>(q_, 1) : q_, D.pv.data());
  D.complete = !lazy || q_ <= 1;
  // EnsurePlanes needs the pivot to repeat this elimination for the planes left out.
  D.pivot = c;
  const double tr = tvC / p;
  for (std::size_t q = 0; q < q_; ++q) D.tp[q] = L.tp[q] - tr * L.pv[q * r + c];
  D.r = r2;
  return true;
}

// Takes a prefix of at most k − 2 columns, because the last two are handled from a node's sums. A
// prefix that is out of order, leaves too few columns or conflicts with the essential ones holds
// no selection to visit, so it returns true; false is kept for a walk that could not be completed.
bool TreeWalk::Walk(const std::vector<std::int32_t>& prefix) {
  if (static_cast<std::int32_t>(prefix.size()) > std::max(k_ - 2, 0)) return false;
  prefix_.clear();
  std::int32_t s = 0;
  std::size_t f = 0;
  for (std::int32_t col : prefix) {
    if (col < s || col > n_ - (k_ - static_cast<std::int32_t>(f)) || !Allowed(f, s, col)) return true;
    if (!Enter(f, static_cast<std::size_t>(col - s))) return false;
    prefix_.push_back(col);
    ++f;
    s = col + 1;
  }
  return k_ == 1 ? Leaves() : Node(f, s);
}

// Column col may come next only if it skips no essential column from s on and the essential
// columns after it fit in the places left. With k = 4 and f = 1, two places remain after col, so
// three essential columns behind it rule it out.
bool TreeWalk::Allowed(std::size_t f, std::int32_t s, std::int32_t col) const {
  const std::size_t after = static_cast<std::size_t>(col) + 1;
  return col <= nextEssential_[static_cast<std::size_t>(s)] &&
         essentialFrom_[after] <= k_ - static_cast<std::int32_t>(f) - 1;
}

bool TreeWalk::Node(std::size_t f, std::int32_t s) {
  // The last column that still leaves enough behind it: with n = 10, k = 4 and f = 1 it is 7,
  // followed by 8 and 9.
  const std::int32_t last = n_ - (k_ - static_cast<std::int32_t>(f));
  if (static_cast<std::int32_t>(f) + 1 == k_ - 1 && nextEssential_[static_cast<std::size_t>(s)] >= n_ && q_ > 0 &&
      last >= s) {
    // Just above the leaves with no essential column left to take: every child's leaves
    // against the first plane at once.
    const Level& L = levels_[f];
    const std::size_t children = static_cast<std::size_t>(last - s) + 1;
    alive_.resize(children);
    const double tp = L.tp[0];
    if (!NodeLeafCounts(L.M.data(), L.dg.data(), L.tv.data(), L.pv.data(), L.r, children, tp, cuts_[0],
                        alive_.data()))
      return false;
    // Child c has r − c − 1 leaves, and this is their sum over the children: r = 5 with 4 children
    // gives 4 × 5 / 2 = 10, which is 4 + 3 + 2 + 1.
    Walked(children * (2 * L.r - children - 1) / 2);
    for (std::size_t c = 0; c < children; ++c) {
      if (alive_[c] == 0) continue;
      prefix_.push_back(s + static_cast<std::int32_t>(c));
      const bool ok = Survivors(f, c, c + 1, L.r - c - 1, s + static_cast<std::int32_t>(c) + 1);
      prefix_.pop_back();
      if (!ok) return false;
    }
    return true;
  }
  // Going past the next essential column would leave it out of every selection below.
  const std::int32_t stop = std::min(last, nextEssential_[static_cast<std::size_t>(s)]);
  for (std::int32_t col = s; col <= stop; ++col) {
    if (!Allowed(f, s, col)) continue;
    prefix_.push_back(col);
    bool ok;
    // At this depth the child's matrix is never built; LeafRun derives the few entries it needs
    // from this node's sums.
    if (static_cast<std::int32_t>(f) + 1 == k_ - 1)
      ok = LeafRun(f, static_cast<std::size_t>(col - s), col + 1);
    else
      ok = Enter(f, static_cast<std::size_t>(col - s)) && Node(f + 1, col + 1);
    prefix_.pop_back();
    if (!ok) return false;
  }
  return true;
}

// The leaves of the child at relative column c of a node at depth k − 2, read off the
// node's own sums: for each later column a, the child's entries of a (diagonal, target,
// plane) and the target's against the plane, then the selection's entry. The first plane
// (the best selection's) passes over nearly every selection; the others are tried on those
// it leaves.
bool TreeWalk::LeafRun(std::size_t f, std::size_t c, std::int32_t s) {
  const Level& L = levels_[f];
  const std::size_t r = L.r;
  const double* rowC = &L.M[c * r];
  const double p = rowC[c];
  if (!(p > 0.0) || q_ == 0) return p > 0.0;
  std::size_t from = c + 1, to = r;
  // Only one place is left, so an essential column still to come must fill it and the run shrinks
  // to a single leaf. Relative column c + 1 is column s: with s = 5, c = 1 and e = 7, from is 4.
  const std::int32_t e = nextEssential_[static_cast<std::size_t>(s)];
  if (e < n_) {
    from = static_cast<std::size_t>(e - s) + c + 1;
    to = from + 1;
  }
  if (from >= to) return true;
  const std::size_t count = to - from;
  Walked(count);
  const double tvC = L.tv[c], tr = tvC / p, inv = 1.0 / p;
  const double* dg = L.dg.data() + from;
  const double* tv = L.tv.data() + from;
  const double* row = rowC + from;
  const double pc0 = L.pv[c];
  std::size_t bad = 0;
  const std::size_t alive =
      LeafCount(row, dg, tv, L.pv.data() + from, inv, tvC, pc0, L.tp[0] - tr * pc0, cuts_[0], count, bad);
  if (bad != 0) return false;
  if (alive == 0) return true;
  return Survivors(f, c, from, count, s);
}

// The leaves from..from+count of the child at c that the first plane leaves: every plane,
// by the same operations.
void TreeWalk::EnsurePlanes(std::size_t f) {
  // Fills the rows of the second and later planes that Enter put off, behind the first row already
  // in place. It reads the parent's sums and the pivot, so it must run while level f − 1 still
  // holds the node from which this one was entered.
  Level& L = levels_[f];
  if (L.complete) return;
  const Level& P = levels_[f - 1];
  const std::size_t c = L.pivot;
  const double inv = 1.0 / P.M[c * P.r + c];
  ratio_.resize(L.r);
  for (std::size_t a = 0; a < L.r; ++a) ratio_[a] = P.M[c * P.r + c + 1 + a] * inv;
  ChildEntries(P.pv.data() + P.r, P.r, c, ratio_.data(), q_ - 1, L.pv.data() + L.r);
  L.complete = true;
}

bool TreeWalk::Survivors(std::size_t f, std::size_t c, std::size_t from, std::size_t count, std::int32_t s) {
  EnsurePlanes(f);
  const Level& L = levels_[f];
  const std::size_t r = L.r;
  const double* rowC = &L.M[c * r];
  const double p = rowC[c], tvC = L.tv[c], tr = tvC / p, inv = 1.0 / p;
  const double* dg = L.dg.data() + from;
  const double* tv = L.tv.data() + from;
  const double* row = rowC + from;
  // Eliminates the last column a after c. With p = 4, row = 2, dg = 5, tvC = 8 and tv = 6, fa is
  // 0.5, d is 5 − 1 = 4 and q is (6 − 4) / 4 = 0.5.
  for (std::size_t a = 0; a < count; ++a) {
    const double fa = row[a] * inv;
    const double d = dg[a] - fa * row[a];
    if (!(d > 0.0)) return false;
    const double q = (tv[a] - fa * tvC) / d;
    bool passed = false;
    double best = kNone;
    for (std::size_t pl = 0; pl < q_; ++pl) {
      const double pc = L.pv[pl * r + c];
      // The plane's sum with what the two columns leave of the target. Continuing the numbers with
      // tr = 2, tp = 10, pc = 1 and a plane entry of 3: (10 − 2) − 0.5 × (3 − 0.5) = 6.75, which
      // passes a cut of 6 but not one of 7.
      const double entry = (L.tp[pl] - tr * pc) - q * (L.pv[pl * r + from + a] - fa * pc);
      // A NaN entry fails this comparison, so it can never rule a selection out.
      if (entry - cuts_[pl] > 0.0) {
        passed = true;
        break;
      }
      best = std::max(best, entry - planes_.margin[pl]);
    }
    if (passed) continue;
    // Turns the relative index back into a column number: s = 5, from = 4, c = 1 and a = 0 give 7.
    prefix_.push_back(s + static_cast<std::int32_t>(from - c - 1 + a));
    Keep(best);
    prefix_.pop_back();
    if (!TakeCandidate()) return false;
  }
  return true;
}

// The case k = 1, where each column is a whole selection and the root's sums are used as they are.
bool TreeWalk::Leaves() {
  const std::int32_t s = 0;
  const Level& L = levels_[0];
  std::size_t from = 0, to = L.r;
  const std::int32_t e = nextEssential_[static_cast<std::size_t>(s)];
  if (e < n_) {
    from = static_cast<std::size_t>(e - s);
    to = from + 1;
  }
  if (from >= to) return true;
  const std::size_t r = to - from;
  Walked(r);
  const double* diag = L.M.data() + from;
  const double* tv = L.tv.data() + from;
  ratio_.resize(r);
  // low_ collects, for each column, the largest excess over a cut among the planes, so a value
  // above 0 means that at least one plane rules the column out. Starting at minus infinity leaves
  // a column a candidate until a plane does so.
  low_.assign(r, kNone);
  for (std::size_t j = 0; j < r; ++j) {
    if (!(diag[j] > 0.0)) return false;
    ratio_[j] = tv[j] / diag[j];
  }
  for (std::size_t q = 0; q < q_; ++q) {
    const double tp = L.tp[q], cut = cuts_[q];
    const double* pv = L.pv.data() + q * L.r + from;
    double* low = low_.data();
    const double* ratio = ratio_.data();
    for (std::size_t j = 0; j < r; ++j) {
      const double x = (tp - ratio[j] * pv[j]) - cut;
      low[j] = x > low[j] ? x : low[j];
    }
  }
  for (std::size_t j = 0; j < r; ++j) {
    if (low_[j] > 0.0) continue;
    // A candidate: its bound against each plane, for the order in which candidates are
    // scored and for bars that fall later.
    double best = kNone;
    for (std::size_t q = 0; q < q_; ++q) {
      const double x = (L.tp[q] - ratio_[j] * L.pv[q * L.r + from + j]) - planes_.margin[q];
      best = x > best ? x : best;
    }
    prefix_.push_back(s + static_cast<std::int32_t>(from + j));
    Keep(best);
    prefix_.pop_back();
    if (!TakeCandidate()) return false;
  }
  return true;
}

// Lists disjoint prefixes in ascending order that together cover all selections, each short enough
// for Walk. Their length is k − 2, limited to 0 to 2, so k ≤ 2 gives one empty prefix for the
// whole tree. For n = 6 and k = 4 there are six, from {0, 1} to {2, 3}.
std::vector<std::vector<std::int32_t>> WalkTasks(std::int32_t n, std::int32_t k) {
  std::vector<std::vector<std::int32_t>> tasks;
  const std::int32_t depth = std::max(0, std::min(2, k - 2));
  if (depth == 0) {
    tasks.emplace_back();
  } else if (depth == 1) {
    for (std::int32_t a = 0; a <= n - k; ++a) tasks.push_back({a});
  } else {
    for (std::int32_t a = 0; a <= n - k; ++a)
      for (std::int32_t b = a + 1; b <= n - k + 1; ++b) tasks.push_back({a, b});
  }
  return tasks;
}

}  // namespace tarnix::absolute_error
