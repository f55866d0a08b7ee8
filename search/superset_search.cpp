// Branch and bound over supersets, on the centred sums over all observations.
//
// With C the centred cross products of the columns and the target (from the plan's Gram
// sums), the residual sum of squares of a selection F is the target's entry of the Schur
// complement of C_FF, and the fit ratio is 1 − RSS / C_yy. The tree is the visit order
// itself: a node fixes leading columns F and leaves the columns from s on to choose; its
// child c fixes F ∪ {c}, and every selection under that child lies inside F ∪ {c … n − 1}.
// Eliminating the columns n − 1, n − 2, … , s in turn from the node's Schur complement
// gives the residual of every such suffix superset in one sweep, so the bound of each
// child costs no more than the sweep; the bounds fall as c grows (the supersets shrink), so
// the first child that cannot reach the bar ends the node. A node just above the leaves
// reads each selection's residual off its Schur complement directly.
//
// Floating point. These residuals are computed in double arithmetic and differ from the
// true ones by rounding; the exact route that decides the outcome (the subset fit's normal
// equations of the raw columns with an intercept, inverted by cofactors) differs from the
// true fit by much more where the columns lie far from zero against their spread or nearly
// on each other, and a selection passed over is never scored. So a selection may be
// passed over only by a proven margin: score_error_bound.cpp bounds, once per call and for
// every selection and superset at once, how far each estimate and each exact score can
// lie from the true fit ratio (through the smallest eigenvalues of the scaled sums, which
// bound those of every selection's sums, and the rounding of each step). Every margin here
// is at least the sum of the two. Where that bound cannot be proven below
// kLargestProvenMargin (badly
// conditioned sums, an exact route that may have no correct digit), the search is left to
// the exact route whole. On top of it each estimate keeps its own margin from the
// conditioning met on its path: kBaseMargin, plus kConditionMargin times the largest loss
// (a column's centred sum of squares over its pivot) times the mean factor; a pivot that
// has lost more than kMinPivotRatio of its column, or a margin above kLargestMargin, also
// leaves the search to the exact route.
//
// The estimates only choose which selections get the exact arithmetic: every selection
// whose estimate plus margin reaches the bar T, the largest estimate minus margin found so
// far. At the end the selection that set T is scored exactly; if its exact score s lies
// below T nothing is decided. Otherwise every selection left out has an exact score below
// its estimate (or its superset's) plus the margin, which lies below T ≤ s, so it can
// neither be the best nor tie with it; the candidates whose estimate plus margin reaches s
// are scored exactly and replayed in visit order with the literal search's comparison,
// which picks the same selection as the full replay. Each of those exact scores must also
// lie within its own estimate's margin, or again nothing is decided: with the proven
// margins that cannot happen, and the check stays as a guard of the argument itself.
#include "search/superset_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "search/score_error_bound.h"
#include "search/search_members.h"
#include "search/selection_runs.h"

namespace tarnix {

namespace {

constexpr double kBaseMargin = 1e-9;
constexpr double kConditionMargin = 1e-12;
constexpr double kMinPivotRatio = 1e-6;
constexpr double kLargestMargin = 1e-5;
// A proven margin above this prunes too little to pay.
constexpr double kLargestProvenMargin = 1e-4;
// Candidates beyond this share of all selections mean the bounds do not pay.
constexpr double kLargestCandidateShare = 0.05;

struct Candidate {
  std::vector<std::int32_t> columns;
  double estimate, margin;
  double upper() const { return estimate + margin; }
};

class Tree {
 public:
  Tree(const SearchPlan& plan, std::uint64_t selections) : plan_(plan), n_(plan.n), k_(plan.k) {
    maxCandidates_ = std::max<std::uint64_t>(64, static_cast<std::uint64_t>(kLargestCandidateShare * selections));
  }

  // Builds the centred sums; false when they do not suit the bounds.
  bool Prepare() {
    const std::size_t w = plan_.gramStride;  // n + 2: constant, columns, target
    const double* G = plan_.fitGram.data();
    const double N = static_cast<double>(plan_.N);
    const std::size_t m = static_cast<std::size_t>(n_) + 1;  // columns, then the target
    root_.assign(m * m, 0.0);
    diag_.assign(m, 0.0);
    double meanFactor = 1.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j)
        root_[i * m + j] = G[(i + 1) * w + (j + 1)] - G[i + 1] * G[j + 1] / N;
      // The sums keep no Σ y²: the target's entry is the SST that the scores divide by.
      if (i + 1 == m) root_[i * m + i] = plan_.sst;
      diag_[i] = root_[i * m + i];
      if (!(diag_[i] > 0.0) || !std::isfinite(diag_[i])) return false;
      if (i + 1 < m) meanFactor = std::max(meanFactor, G[(i + 1) * w + (i + 1)] / diag_[i]);
    }
    for (double v : root_)
      if (!std::isfinite(v)) return false;
    yy_ = diag_[m - 1];
    const ScoreErrorBounds proven = BoundScoreErrors(plan_, root_);
    if (!proven.proven) return false;
    proven_ = proven.exactRoute + proven.estimates;
    if (!(proven_ < kLargestProvenMargin)) return false;
    marginScale_ = kConditionMargin * meanFactor * (k_ + 1.0);
    maxLoss_ = std::min(1.0 / kMinPivotRatio, (kLargestMargin - kBaseMargin) / marginScale_);
    return maxLoss_ >= 10.0;
  }

  // Greedy forward choice of k columns: a good first bar.
  bool Greedy() {
    std::size_t m = static_cast<std::size_t>(n_) + 1;
    std::vector<double> S = root_;
    std::vector<std::int32_t> cols(static_cast<std::size_t>(n_));
    for (std::int32_t c = 0; c < n_; ++c) cols[static_cast<std::size_t>(c)] = c;
    std::vector<std::int32_t> chosen;
    double loss = 1.0;
    for (std::int32_t step = 0; step < k_; ++step) {
      std::size_t pick = m;
      double bestRss = std::numeric_limits<double>::infinity();
      for (std::size_t j = 0; j + 1 < m; ++j) {
        const double p = S[j * m + j];
        if (!(p * maxLoss_ >= diag_[static_cast<std::size_t>(cols[j])])) continue;
        const double rss = S[(m - 1) * m + m - 1] - S[j * m + m - 1] * S[j * m + m - 1] / p;
        if (rss < bestRss) {
          bestRss = rss;
          pick = j;
        }
      }
      if (pick == m) return false;
      loss = std::max(loss, diag_[static_cast<std::size_t>(cols[pick])] / S[pick * m + pick]);
      chosen.push_back(cols[pick]);
      std::vector<double> next;
      Eliminate(S, m, pick, next);
      S.swap(next);
      cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(pick));
      --m;
    }
    std::sort(chosen.begin(), chosen.end());
    const double r2 = 1.0 - S[(m - 1) * m + m - 1] / yy_;
    Leaf(chosen, r2, Margin(loss));
    return true;
  }

  // The whole tree; false when the estimates say too little.
  bool Run() {
    levels_.resize(static_cast<std::size_t>(k_) + 1);
    prefix_.clear();
    return Node(0, 0, root_, static_cast<std::size_t>(n_) + 1, 1.0);
  }

  std::vector<Candidate>& candidates() { return candidates_; }
  double bar() const { return bar_; }
  const std::vector<std::int32_t>& barSelection() const { return barSelection_; }

 private:
  double Margin(double loss) const { return std::max(kBaseMargin + marginScale_ * loss, proven_); }

  // out = S (m × m) with index j eliminated and dropped.
  static void Eliminate(const std::vector<double>& S, std::size_t m, std::size_t j, std::vector<double>& out) {
    const std::size_t m2 = m - 1;
    out.resize(m2 * m2);
    const double p = S[j * m + j];
    for (std::size_t a = 0, a2 = 0; a < m; ++a) {
      if (a == j) continue;
      const double f = S[a * m + j] / p;
      const double* row = &S[a * m];
      const double* rowJ = &S[j * m];
      double* o = &out[a2 * m2];
      for (std::size_t b = 0, b2 = 0; b < m; ++b) {
        if (b == j) continue;
        o[b2++] = row[b] - f * rowJ[b];
      }
      ++a2;
    }
  }

  void Leaf(const std::vector<std::int32_t>& columns, double r2, double margin) {
    if (r2 + margin >= bar_) candidates_.push_back(Candidate{columns, r2, margin});
    if (r2 - margin > bar_) {
      bar_ = r2 - margin;
      barSelection_ = columns;
    }
  }

  // S: m × m over the columns s … n − 1, then the target; `loss` the largest loss so far.
  bool Node(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss) {
    const std::size_t y = m - 1;
    if (candidates_.size() > maxCandidates_) return false;
    if (f == k_ - 1) {
      prefix_.push_back(0);
      for (std::size_t j = 0; j < y; ++j) {
        const double p = S[j * m + j];
        const double d = diag_[static_cast<std::size_t>(s) + j];
        if (!(p * maxLoss_ >= d)) return false;
        const double r2 = 1.0 - (S[y * m + y] - S[j * m + y] * S[j * m + y] / p) / yy_;
        const double margin = Margin(std::max(loss, d / p));
        if (r2 + margin < bar_) continue;
        prefix_.back() = s + static_cast<std::int32_t>(j);
        Leaf(prefix_, r2, margin);
      }
      prefix_.pop_back();
      return true;
    }
    const std::int32_t cmax = n_ - (k_ - f);
    if (cmax < s) return true;
    const std::size_t jmax = static_cast<std::size_t>(cmax - s);
    // The suffix sweep: bound[j] is the residual of F ∪ {s + j … n − 1}.
    Level& L = levels_[static_cast<std::size_t>(f)];
    L.work = S;
    L.bound.assign(jmax + 1, 0.0);
    L.loss.assign(jmax + 1, 0.0);
    double sweepLoss = loss;
    std::vector<double>& W = L.work;
    std::vector<double>& col = L.column;
    col.resize(m);
    for (std::size_t j = y; j-- > 0;) {
      const double p = W[j * m + j];
      const double d = diag_[static_cast<std::size_t>(s) + j];
      if (!(p * maxLoss_ >= d)) return false;
      sweepLoss = std::max(sweepLoss, d / p);
      // Eliminate j from the upper triangle among 0 … j − 1 and the target.
      for (std::size_t b = 0; b < j; ++b) col[b] = W[b * m + j];
      const double jy = W[j * m + y];
      for (std::size_t a = 0; a < j; ++a) {
        const double fa = col[a] / p;
        double* row = &W[a * m];
        for (std::size_t b = a; b < j; ++b) row[b] -= fa * col[b];
        row[y] -= fa * jy;
      }
      W[y * m + y] -= jy / p * jy;
      if (j <= jmax) {
        L.bound[j] = W[y * m + y];
        L.loss[j] = sweepLoss;
      }
    }
    for (std::size_t j = 0; j <= jmax; ++j) {
      const double r2 = 1.0 - L.bound[j] / yy_;
      if (r2 + Margin(L.loss[j]) < bar_) break;
      const double p = S[j * m + j];
      const double d = diag_[static_cast<std::size_t>(s) + j];
      if (!(p > 0.0)) return false;  // the error bounds hold for positive pivots
      std::vector<double>& child = L.child;
      // The child's Schur complement: index j eliminated, indices below j dropped.
      const std::size_t m2 = m - j - 1;
      child.resize(m2 * m2);
      for (std::size_t a = j + 1; a < m; ++a) {
        const double fa = S[a * m + j] / p;
        for (std::size_t b = j + 1; b < m; ++b) child[(a - j - 1) * m2 + (b - j - 1)] = S[a * m + b] - fa * S[j * m + b];
      }
      prefix_.push_back(s + static_cast<std::int32_t>(j));
      // The child's storage is this level's; the recursion writes only the levels below.
      const bool ok = Node(f + 1, s + static_cast<std::int32_t>(j) + 1, child, m2, std::max(loss, d / p));
      prefix_.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  struct Level {
    std::vector<double> work, bound, loss, child, column;
  };

  const SearchPlan& plan_;
  std::int32_t n_, k_;
  std::vector<double> root_, diag_;
  double yy_ = 0.0, marginScale_ = 0.0, maxLoss_ = 0.0;
  double proven_ = 0.0;  // the proven bound of |exact score − estimate|, every selection
  double bar_ = -std::numeric_limits<double>::infinity();
  std::vector<std::int32_t> barSelection_;
  std::vector<Candidate> candidates_;
  std::uint64_t maxCandidates_ = 0;
  std::vector<Level> levels_;
  std::vector<std::int32_t> prefix_;
};

// The exact score of one selection, as the subset fit computes it.
bool ExactScore(const SearchPlan& plan, const std::vector<std::int32_t>& sel, PairScratch& s, double& score) {
  const int k = plan.k;
  const std::vector<LanePair> pairs{LanePair{0, k >= 2 ? sel[static_cast<std::size_t>(k - 2)] : -1, sel.back(), 1, 0}};
  std::vector<std::int32_t> prefixes(sel.begin(), sel.begin() + std::max(k - 2, 0));
  prefixes.push_back(0);  // never read; keeps data() valid when k < 3
  std::uint8_t fitted = 0, exact = 0;
  double value = kNoScore;
  ScoreItem(plan, Item{0, 1}, pairs, prefixes, StartingScore(plan.mode), s, SlotResults{&fitted, &exact, &value});
  score = value;
  return fitted != 0 && exact != 0;
}

std::uint64_t Count(std::int32_t n, std::int32_t k) {
  double c = 1.0;
  for (std::int32_t i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c > 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(c);
}

}  // namespace

bool SupersetSearch(const SearchPlan& plan, PairScratch& scratch, SupersetOutcome& out) {
  if (plan.mode != kScoreFitRatio || plan.kind != ScoreKind::kRatio || plan.k < 1 || plan.k >= plan.n) return false;
  if (plan.gramStride != static_cast<std::size_t>(plan.n) + 2 || plan.N < plan.k + 2) return false;
  Tree tree(plan, Count(plan.n, plan.k));
  if (!tree.Prepare() || !tree.Greedy() || !tree.Run()) return false;

  double top = kNoScore;
  if (!ExactScore(plan, tree.barSelection(), scratch, top) || !(top >= tree.bar()) || !(top > 0.0)) return false;

  // The candidates that can reach the bar selection's exact score, in visit order.
  std::vector<Candidate>& all = tree.candidates();
  std::vector<Candidate*> chosen;
  for (Candidate& c : all)
    if (c.upper() >= top) chosen.push_back(&c);
  std::sort(chosen.begin(), chosen.end(), [](const Candidate* a, const Candidate* b) { return a->columns < b->columns; });
  chosen.erase(std::unique(chosen.begin(), chosen.end(),
                           [](const Candidate* a, const Candidate* b) { return a->columns == b->columns; }),
               chosen.end());

  double rMax = StartingScore(plan.mode);
  bool any = false;
  for (const Candidate* c : chosen) {
    double score = kNoScore;
    if (!ExactScore(plan, c->columns, scratch, score)) continue;
    // Every exact score is also a check of the margins: one outside its estimate's margin
    // means they do not hold for these data, and nothing is decided here.
    if (!(std::fabs(score - c->estimate) <= c->margin)) return false;
    if (IsBetterScore(plan.mode, score, rMax)) {
      rMax = score;
      out.best = c->columns;
      any = true;
    }
  }
  out.rMax = rMax;
  out.candidates = chosen.size();
  // The selection that set the bar is among the candidates and scored above 0.0.
  return any && rMax >= top;
}

}  // namespace tarnix
