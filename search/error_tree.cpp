/*
 * Walks the selections of k columns out of n depth first and keeps as candidates those that no
 * plane rules out against the bar. The constructor lays out the sums and plane values as level 0;
 * Walk eliminates a given prefix, Node each further column, and Leaves tests a node's last columns
 * together. Level f holds what f eliminations leave of the columns past the last one taken.
 * Siblings overwrite the same level, so one subtree must end before the next begins. A false
 * result means the walk gave up, and its candidates may be incomplete.
 */
#include "search/error_tree.h"

#include <algorithm>
#include <limits>

namespace tarnix::errors {

namespace {
constexpr double kNone = -std::numeric_limits<double>::infinity();
}

TreeWalk::TreeWalk(const std::vector<double>& root, const PlaneColumns& planes, std::int32_t n, std::int32_t k,
                   const std::vector<std::int32_t>& essential, double bar, std::atomic<std::uint64_t>& counted,
                   std::uint64_t cap)
    : planes_(planes), n_(n), k_(k), q_(planes.count), counted_(counted), cap_(cap) {
  const std::size_t un = static_cast<std::size_t>(n), m = un + 1;
  // Filled from the right: the first essential column at or after s (n when none), and how many
  // there are from s on. With n = 5 and essential {2, 4} they read 2 2 2 4 4 5 5 and 2 2 2 1 1 0
  // 0. The binary search needs `essential` ascending.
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
  levels_.resize(static_cast<std::size_t>(k));
  for (Level& L : levels_) {
    L.M.reserve(un * un);
    L.tv.reserve(un);
    L.pv.reserve(q_ * un);
    L.tp.reserve(q_);
  }
  Level& L = levels_[0];
  L.r = un;
  // With k = 1 level 0 is already the leaf level, which stores only the diagonal: r entries, not r
  // × r.
  if (k == 1) {
    L.M.resize(un);
    for (std::size_t j = 0; j < un; ++j) L.M[j] = root[j * m + j];
  } else {
    L.M.resize(un * un);
    for (std::size_t a = 0; a < un; ++a)
      for (std::size_t b = 0; b < un; ++b) L.M[a * un + b] = root[a * m + b];
  }
  L.tv.resize(un);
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
    cuts_[q] = threshold + threshold * 4.0 * 0x1p-53;
  }
}

// Eliminates the column at offset c of level f into level f + 1. Level f is only read, so the next
// sibling can start from it again.
bool TreeWalk::Enter(std::size_t f, std::size_t c) {
  const Level& L = levels_[f];
  Level& D = levels_[f + 1];
  const std::size_t r = L.r, r2 = r - c - 1;
  const double* rowC = &L.M[c * r];
  const double p = rowC[c];
  // Written as a negation so that a NaN pivot stops the walk too.
  if (!(p > 0.0)) return false;
  const double tvC = L.tv[c];
  ratio_.resize(r2);
  for (std::size_t a = 0; a < r2; ++a) ratio_[a] = rowC[a + c + 1] / p;
  const bool full = static_cast<std::int32_t>(f) + 1 < k_ - 1;
  if (full) {
    D.M.resize(r2 * r2);
    for (std::size_t a = 0; a < r2; ++a) {
      const double fa = ratio_[a];
      const double* rowA = &L.M[(a + c + 1) * r + c + 1];
      const double* rowCc = rowC + c + 1;
      double* out = &D.M[a * r2];
      // Only b ≥ a is written. Later reads stay in this upper triangle, so the entries below it
      // may be stale.
      for (std::size_t b = a; b < r2; ++b) out[b] = rowA[b] - fa * rowCc[b];
    }
  } else {
    D.M.resize(r2);
    for (std::size_t a = 0; a < r2; ++a) {
      const std::size_t i = a + c + 1;
      D.M[a] = L.M[i * r + i] - ratio_[a] * rowC[i];
    }
  }
  D.tv.resize(r2);
  for (std::size_t a = 0; a < r2; ++a) D.tv[a] = L.tv[a + c + 1] - ratio_[a] * tvC;
  D.pv.resize(q_ * r2);
  D.tp.resize(q_);
  const double tr = tvC / p;
  for (std::size_t q = 0; q < q_; ++q) {
    const double* src = &L.pv[q * r + c + 1];
    const double pc = L.pv[q * r + c];
    double* out = &D.pv[q * r2];
    for (std::size_t a = 0; a < r2; ++a) out[a] = src[a] - ratio_[a] * pc;
    D.tp[q] = L.tp[q] - tr * pc;
  }
  D.r = r2;
  return true;
}

// A prefix that no valid selection starts with returns true and adds nothing. It may hold at most
// k − 1 columns, since each one fills the level after its own.
bool TreeWalk::Walk(const std::vector<std::int32_t>& prefix) {
  failed_ = false;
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
  if (static_cast<std::int32_t>(f) == k_ - 1) return Leaves(s);
  return Node(f, s);
}

// Taking `col` must not skip an essential column, and the essential ones after it must fit in the
// k − f − 1 places left.
bool TreeWalk::Allowed(std::size_t f, std::int32_t s, std::int32_t col) const {
  const std::size_t after = static_cast<std::size_t>(col) + 1;
  return col <= nextEssential_[static_cast<std::size_t>(s)] &&
         essentialFrom_[after] <= k_ - static_cast<std::int32_t>(f) - 1;
}

bool TreeWalk::Node(std::size_t f, std::int32_t s) {
  // Leaves room for the columns still to come: with n = 5 and k = 3 the first column stops at 2,
  // the second at 3.
  const std::int32_t last = n_ - (k_ - static_cast<std::int32_t>(f));
  const std::int32_t stop = std::min(last, nextEssential_[static_cast<std::size_t>(s)]);
  for (std::int32_t col = s; col <= stop; ++col) {
    if (!Allowed(f, s, col)) continue;
    if (!Enter(f, static_cast<std::size_t>(col - s))) return false;
    prefix_.push_back(col);
    const bool ok = static_cast<std::int32_t>(f) + 1 == k_ - 1 ? Leaves(col + 1) : Node(f + 1, col + 1);
    prefix_.pop_back();
    if (!ok) return false;
  }
  return true;
}

bool TreeWalk::Leaves(std::int32_t s) {
  const Level& L = levels_[static_cast<std::size_t>(k_ - 1)];
  std::size_t from = 0, to = L.r;
  const std::int32_t e = nextEssential_[static_cast<std::size_t>(s)];
  // An essential column still outstanding must take the last place, so it is the only leaf tested.
  if (e < n_) {
    from = static_cast<std::size_t>(e - s);
    to = from + 1;
  }
  if (from >= to) return true;
  const std::size_t r = to - from;
  const double* diag = L.M.data() + from;
  const double* tv = L.tv.data() + from;
  ratio_.resize(r);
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
      // A NaN fails the comparison and leaves the entry as it was, so it cannot rule a selection
      // out.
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
    candidates.push_back(Candidate{prefix_, best});
    prefix_.pop_back();
    // The candidate that exceeds the cap is already stored when the walk stops.
    if (counted_.fetch_add(1, std::memory_order_relaxed) + 1 > cap_) return false;
  }
  return true;
}

}  // namespace tarnix::errors
