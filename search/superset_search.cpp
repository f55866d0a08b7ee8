// Branch and bound over supersets, on the centred sums over the fitted observations.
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
//
// Observations held out of the fit (weights fitted on the first m, the score over all N):
// the tree runs on the centred sums of the fitted observations, where a superset's
// residual still bounds the explained sum of every selection inside it; the held-out
// observations can add at most c − 1 times that (the proven HeldInflationBound), which
// gives each node a bound of the exact score (Tree::Upper). A leaf is then bounded from
// above and below by weights solved for it in double arithmetic (Walker::LeafUpper); it is
// a candidate when its upper bound reaches the bar, and its lower bound may raise the bar
// (the greedy choice's exact score starts it). From there the argument is the one above:
// the candidates that can reach the exact score of the selection that set the bar are
// scored exactly and replayed in visit order.
//
// Threads. A large tree is walked on the calling thread alone for a while (most trees are
// done by then); the rest goes to nodes of one depth as tasks, handed out in visit order
// to helper threads (helper_threads.h) and the calling thread. Each thread prunes by its
// own copy of the bar, which it exchanges with the shared one at the start of a task and
// whenever it raises it; a bar that lags is only lower, so it prunes less and never
// wrongly. The candidates of all threads are merged and decided as above, so the outcome
// does not depend on the threads or their timing.
#include "search/superset_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/task_threads.h"
#include "search/helper_threads.h"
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
// With observations held out, each candidate gets its exact solve at once.
constexpr double kLargestHeldCandidateShare = 0.02;
constexpr double kUnit = 0x1p-53;
constexpr double kSlack = 1.001;
// A lower bound of a score where none is at hand (every score is at least −0.1).
constexpr double kNoLower = -1.0;
// Searches with fewer selections stay on the calling thread.
constexpr std::uint64_t kThreadedSelections = 20000;
// Within a threaded walk, the calling thread asks for helpers once it has spent this long.
constexpr double kHelpersWorthSeconds = 0.0001;

double Gamma(double j) { return j * kUnit / (1.0 - j * kUnit); }

struct Candidate {
  std::vector<std::int32_t> columns;
  double estimate, margin;
  double upper() const { return estimate + margin; }
};

// The exact score of one selection, as the subset fit computes it; false when its fit fails.
bool ExactScore(const SearchPlan& plan, const std::vector<std::int32_t>& sel, PairScratch& s, double& score) {
  bool fitted = false;
  return ScoreSelection(plan, sel, StartingScore(plan.mode), s, score, fitted);
}

std::uint64_t Count(std::int32_t n, std::int32_t k) {
  double c = 1.0;
  for (std::int32_t i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c > 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(c);
}


class Walker;

// What every thread of the tree shares: the sums, the terms of the bounds, and the bar.
class Tree {
 public:
  Tree(const SearchPlan& plan, std::uint64_t selections)
      : plan_(plan), n_(plan.n), k_(plan.k), held_(plan.fitted < plan.N) {
    const double share = held_ ? kLargestHeldCandidateShare : kLargestCandidateShare;
    maxCandidates_ = std::max<std::uint64_t>(held_ ? 256 : 64, static_cast<std::uint64_t>(share * selections));
  }

  // Builds the centred sums; false when they do not suit the bounds.
  bool Prepare() {
    const std::size_t w = plan_.gramStride;  // n + 2: constant, columns, target
    const double* G = plan_.fitGram.data();
    const double N = static_cast<double>(held_ ? plan_.fitted : plan_.N);
    const std::size_t m = static_cast<std::size_t>(n_) + 1;  // columns, then the target
    // The sums keep no Σ y²: the target's entry is the SST that the scores divide by, or
    // with observations held out the same sum over the fitted ones about their own mean.
    double yy = plan_.sst;
    if (held_) {
      const double* t = plan_.scored.targets;
      double sum = 0.0;
      for (std::int32_t i = 0; i < plan_.fitted; ++i) sum = sum + t[i];
      const double mean = sum / plan_.fitted;
      yy = 0.0;
      for (std::int32_t i = 0; i < plan_.fitted; ++i) {
        const double e = t[i] - mean;
        yy = e * e + yy;
      }
      fittedMean_ = mean;
    }
    root_.assign(m * m, 0.0);
    diag_.assign(m, 0.0);
    double meanFactor = 1.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j)
        root_[i * m + j] = G[(i + 1) * w + (j + 1)] - G[i + 1] * G[j + 1] / N;
      if (i + 1 == m) root_[i * m + i] = yy;
      diag_[i] = root_[i * m + i];
      if (!(diag_[i] > 0.0) || !std::isfinite(diag_[i])) return false;
      if (i + 1 < m) meanFactor = std::max(meanFactor, G[(i + 1) * w + (i + 1)] / diag_[i]);
    }
    for (double v : root_)
      if (!std::isfinite(v)) return false;
    yy_ = diag_[m - 1];
    marginScale_ = kConditionMargin * meanFactor * (k_ + 1.0);
    maxLoss_ = std::min(1.0 / kMinPivotRatio, (kLargestMargin - kBaseMargin) / marginScale_);
    if (held_) return PrepareHeld();
    const ScoreErrorBounds proven = BoundScoreErrors(plan_, root_);
    if (!proven.proven) return false;
    proven_ = proven.exactRoute + proven.estimates;
    if (!(proven_ < kLargestProvenMargin)) return false;
    return maxLoss_ >= 10.0;
  }

  // With observations held out: the terms of Upper, and a first bar from the exact score of
  // a greedy choice.
  bool PrepareHeld() {
    inflation_ = HeldInflationBound(plan_);
    if (!(inflation_ >= 1.0)) return false;
    const ScoreErrorBounds proven = BoundScoreErrors(plan_, root_, inflation_);
    if (!proven.proven || !(proven.exactRoute < kLargestProvenMargin) || !(proven.residualShare < kFirstOrderShare))
      return false;
    exactRoute_ = proven.exactRoute;
    share_ = proven.residualShare;
    // Values that differences are taken of get their rounding as such (a few units in the
    // last place); kSlack is for error terms only.
    sstLow_ = plan_.sst - proven.sumsError - 4.0 * kUnit * plan_.sst;
    sstHigh_ = plan_.sst + proven.sumsError + 4.0 * kUnit * plan_.sst;
    yyHigh_ = yy_ + proven.sumsError + 4.0 * kUnit * yy_;
    shareFactor_ = 1.0 / (1.0 + share_);
    sstFactor_ = 1.0 / sstLow_;
    // The fitted share's mean against the overall one: m·(ȳ_fit − ȳ)² with the error of
    // both computed means (each ≤ γ(N + 1)·T/√m, T² ≥ Σ t²) and of their difference.
    const double N = static_cast<double>(plan_.N), m = static_cast<double>(plan_.fitted);
    double tt = 0.0;
    for (std::int32_t i = 0; i < plan_.N; ++i) tt += plan_.scored.targets[i] * plan_.scored.targets[i];
    const double T = std::sqrt(tt / (1.0 - Gamma(N)) * kSlack) * kSlack;
    const double gap = std::fabs(fittedMean_ - plan_.scored.mean);
    const double gapError = (2.0 * Gamma(N + 1.0) * T / std::sqrt(m) +
                             4.0 * kUnit * (std::fabs(fittedMean_) + std::fabs(plan_.scored.mean))) * kSlack;
    meanTerm_ = m * (gap + gapError) * (gap + gapError) * kSlack;
    if (!std::isfinite(meanTerm_) || !(sstLow_ > 0.0) || !std::isfinite(yyHigh_)) return false;
    // For LeafUpper: the fitted means and their errors (a sum of m values errs by at most
    // γ(m)·Σ|x| ≤ γ(m)·√(m·P_jj), the division by one rounding), the square roots of the
    // true sums of squares (P_jj ≤ G_jj/(1 − γ(m)); the target's Σ t² ≤ T²), and those of
    // the sums over all observations.
    gap_ = fittedMean_ - plan_.scored.mean;
    gapError_ = gapError;
    const std::size_t w = plan_.gramStride, n = static_cast<std::size_t>(n_);
    const double* G = plan_.fitGram.data();
    const double gm = Gamma(m);
    means_.resize(n);
    meanErrors_.resize(n);
    rootSums_.resize(n + 1);
    allRoots_.resize(n + 1);
    for (std::size_t j = 0; j < n; ++j) {
      const double P = G[(j + 1) * w + (j + 1)] / (1.0 - gm) * kSlack;
      means_[j] = G[j + 1] / m;
      meanErrors_[j] = (gm * std::sqrt(P / m) + kUnit * std::fabs(means_[j])) * kSlack * kSlack;
      rootSums_[j] = std::sqrt(P) * kSlack;
    }
    rootSums_[n] = T;
    for (std::size_t j = 0; j <= n; ++j) allRoots_[j] = std::sqrt(plan_.fullGram[j * w + j]);
    cS_ = 1.01 * (3.0 * Gamma(N + 1.0) + 3.0 * kUnit);
    if (!std::isfinite(gap_) || !std::isfinite(gapError_)) return false;
    return maxLoss_ >= 10.0;
  }

  // Greedy forward choice of k columns: a good first bar, recorded through `walker`.
  bool Greedy(Walker& walker, PairScratch& scratch);

  // The bar: a value below the best exact score. `Exchange` raises the shared bar to
  // `local` (taking `selection` as the one that set it) or lowers nothing and returns the
  // shared one when that is higher.
  double Exchange(double local, const std::vector<std::int32_t>* selection) {
    std::lock_guard<std::mutex> lock(barLock_);
    if (local > bar_) {
      bar_ = local;
      if (selection) barSelection_ = *selection;
    }
    return bar_;
  }
  double bar() const { return bar_; }
  const std::vector<std::int32_t>& barSelection() const { return barSelection_; }

  // Shared counts: the candidates so far, against the most that pays; and whether any
  // thread found the bounds unfit.
  bool Count() { return ++counted_ <= maxCandidates_; }
  std::uint64_t counted() const { return counted_.load(); }
  void Fail() { failed_ = true; }
  bool failed() const { return failed_.load(); }

  double Margin(double loss) const { return std::max(kBaseMargin + marginScale_ * loss, proven_); }

  // An upper bound of the exact score of every selection inside a superset whose residual
  // came out as `rss` (on a path whose largest loss is `loss`).
  //  All fitted: the estimate 1 − rss/yy plus the margin.
  //  Held out: every selection A inside the superset S, with weights w fitted on the first
  //  m observations and w' = w less the overall mean on the intercept, has a true score
  //  w'ᵀ·P_all·w' / SST ≤ c·w'ᵀ·P_fit·w' / SST = c·(E_A + m·(ȳ_fit − ȳ)²) / SST, where
  //  E_A = yy − RSS_A ≤ yy − RSS_S is its explained sum over the fitted observations
  //  (Σ_fit f = Σ_fit t by the intercept's equation); the computed residual lies within
  //  share × the true one. Up to a true score of 1 the exact route lies within exactRoute.
  double Upper(double rss, double loss) const {
    if (!held_) return 1.0 - rss / yy_ + Margin(loss);
    // The reciprocals are rounded once each, covered with the products' roundings by the
    // factors 1 ∓ 4u and 1 + 16u.
    const double rssLow = rss * shareFactor_ * (1.0 - 4.0 * kUnit) - (kBaseMargin + marginScale_ * loss) * yy_;
    const double explained = std::max(0.0, yyHigh_ - rssLow) + 4.0 * kUnit * (yyHigh_ + std::fabs(rss));
    const double truth = inflation_ * (explained + meanTerm_) * sstFactor_ * (1.0 + 16.0 * kUnit);
    if (!(truth <= 1.0)) return std::numeric_limits<double>::infinity();
    return truth * (1.0 + 4.0 * kUnit) + exactRoute_ * kSlack;
  }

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

  // The child of node S (m × m) at index j: j eliminated, indices below j dropped.
  static void Child(const std::vector<double>& S, std::size_t m, std::size_t j, std::vector<double>& child) {
    const double p = S[j * m + j];
    const std::size_t m2 = m - j - 1;
    child.resize(m2 * m2);
    for (std::size_t a = j + 1; a < m; ++a) {
      const double fa = S[a * m + j] / p;
      for (std::size_t b = j + 1; b < m; ++b) child[(a - j - 1) * m2 + (b - j - 1)] = S[a * m + b] - fa * S[j * m + b];
    }
  }

  // The residual share that the estimates' first-order argument is written for.
  static constexpr double kFirstOrderShare = 1e-3;

  const SearchPlan& plan_;
  std::int32_t n_, k_;
  bool held_;
  double inflation_ = 0.0, exactRoute_ = 0.0, share_ = 0.0, sstLow_ = 0.0, sstHigh_ = 0.0, yyHigh_ = 0.0, meanTerm_ = 0.0;
  double fittedMean_ = 0.0;
  double gap_ = 0.0, gapError_ = 0.0, cS_ = 0.0, shareFactor_ = 1.0, sstFactor_ = 0.0;
  std::vector<double> means_, meanErrors_, rootSums_, allRoots_;
  std::vector<double> root_, diag_;
  double yy_ = 0.0, marginScale_ = 0.0, maxLoss_ = 0.0;
  double proven_ = 0.0;  // the proven bound of |exact score − estimate|, every selection
  std::uint64_t maxCandidates_ = 0;

 private:
  std::mutex barLock_;
  double bar_ = -std::numeric_limits<double>::infinity();
  std::vector<std::int32_t> barSelection_;
  std::atomic<std::uint64_t> counted_{0};
  std::atomic<bool> failed_{false};
};

// One thread's walk through parts of the tree, with its own working storage, its copy of
// the bar and what it found.
class Walker {
 public:
  Walker(Tree& tree, PairScratch& scratch) : tree_(tree), scratch_(scratch), k_(tree.k_) {
    levels_.resize(static_cast<std::size_t>(k_) + 1);
  }

  std::vector<Candidate> candidates;  // all fitted: selections whose estimate reaches the bar
  // A task's node sums and room to build them, kept from task to task (allocating on
  // several threads at once can cost more than the work).
  std::vector<double> taskSums, spareSums;

  // Takes the shared bar before a task.
  void Refresh() { bar_ = tree_.Exchange(bar_, nullptr); }
  // A bar reached by `columns` (an estimate less its margin, or an exact score).
  void Raise(double value, const std::vector<std::int32_t>& columns) {
    if (!(value > bar_)) return;
    bar_ = tree_.Exchange(value, &columns);
  }

  void Leaf(const std::vector<std::int32_t>& columns, double r2, double margin) {
    if (r2 + margin >= bar_) {
      candidates.push_back(Candidate{columns, r2, margin});
      if (!tree_.Count()) tree_.Fail();
    }
    Raise(r2 - margin, columns);
  }

  // The subtree of the node with the leading columns `prefix` fixed; S: m × m over the
  // columns s … n − 1, then the target; `loss` the largest loss so far. False when the
  // bounds do not suit the data.
  bool Node(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss);

  // The children of such a node that can still beat the bar, each with its largest loss,
  // without going into them.
  bool Children(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss,
                std::vector<std::pair<std::int32_t, double>>& out);

  std::vector<std::int32_t>& prefix() { return prefix_; }

  // A walk that should end by `deadline` (checked now and then): Node returns false with
  // timedOut() set once it is past, and reached() names the node it was about to enter.
  // Every node before that one in visit order was walked (or passed over) in full, and
  // what the walk found there stands.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) {
    deadline_ = deadline;
    timed_ = true;
  }
  bool timedOut() const { return timedOut_; }
  const std::vector<std::int32_t>& reached() const { return reached_; }
  void Untimed() { timed_ = timedOut_ = false; }

 private:
  // The suffix sweep of a node: bound[j] the residual of F ∪ {s + j … n − 1}. Returns the
  // last child index, or −1 when the node has no child; −2 when the bounds do not suit.
  std::ptrdiff_t Sweep(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss);
  bool Leaves(std::int32_t s, const std::vector<double>& S, std::size_t m, double loss);

  // With observations held out: an upper bound of the exact score of one selection A (its
  // residual on the fitted observations computed as `rss`), from weights b̃ solved here in
  // double arithmetic; any weights serve, and the closer they lie to the true ones the
  // tighter the bound. With Z the fitted columns centred on their true means:
  //  - ‖Z·(b̃ − b*)‖² = RSS(b̃) − RSS(b*) (b* minimizes the quadratic RSS), RSS(b̃) taken
  //    from the computed centred sums with their error (each entry within c_S·√(P_ii·P_jj)
  //    of the true one) and the rounding of the form (γ(2k + 4) per term), RSS(b*) ≥ the
  //    computed residual less its share;
  //  - the true weights less the mean are w'* = (c − x̄ᵀb*, b*), c = ȳ_fit − ȳ, and the
  //    computed w̃' = (c̃ − x̄̃ᵀb̃, b̃) differ by d with Σ_fit (v·d)² = m·(d₀ + x̄ᵀd_b)² +
  //    ‖Z·d_b‖², |d₀ + x̄ᵀd_b| ≤ ε₀ = |c − c̃| + |x̄̃ − x̄|ᵀ|b̃| + the rounding of d₀;
  //  - so √(w'*ᵀP_all·w'*) ≤ ‖X_all·w̃'‖ + √c·(√m·ε₀ + ‖Z·d_b‖), the first from the sums
  //    over all observations as ratio_bound.cpp bounds such a form.
  // The Cholesky factor of the leading k − 1 columns' centred sums, shared by the leaves
  // under one node, and the forward solve of their right-hand side.
  void FactorPrefix(const std::int32_t* cols, std::size_t count) {
    const Tree& t = tree_;
    const std::size_t p = static_cast<std::size_t>(t.n_) + 1, ty = p - 1;
    prefixR_.assign(count * count, 0.0);
    prefixZ_.assign(count, 0.0);
    prefixOk_ = true;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t cj = static_cast<std::size_t>(cols[j]);
      for (std::size_t i = 0; i < j; ++i) {
        double v = t.root_[static_cast<std::size_t>(cols[i]) * p + cj];
        for (std::size_t q = 0; q < i; ++q) v -= prefixR_[q * count + i] * prefixR_[q * count + j];
        prefixR_[i * count + j] = v / prefixR_[i * count + i];
      }
      double d = t.root_[cj * p + cj];
      for (std::size_t q = 0; q < j; ++q) d -= prefixR_[q * count + j] * prefixR_[q * count + j];
      if (!(d > 0.0)) {
        prefixOk_ = false;
        return;
      }
      prefixR_[j * count + j] = std::sqrt(d);
      double z = t.root_[cj * p + ty];
      for (std::size_t q = 0; q < j; ++q) z -= prefixR_[q * count + j] * prefixZ_[q];
      prefixZ_[j] = z / prefixR_[j * count + j];
    }
  }

  double LeafUpper(const std::vector<std::int32_t>& sel, double rss, double loss, double& lower) {
    const Tree& t = tree_;
    lower = kNoLower;
    const std::size_t k = sel.size(), p = static_cast<std::size_t>(t.n_) + 1, ty = p - 1;
    const std::size_t order = k + 1, lead = k - 1;
    if (!prefixOk_) return std::numeric_limits<double>::infinity();
    // The last column's row of the factor, then the two solves (any weights would serve:
    // a failure only means no bound here).
    const std::size_t last = static_cast<std::size_t>(sel.back());
    leafR_.resize(k);
    leafB_.resize(k);
    double d = t.root_[last * p + last];
    for (std::size_t i = 0; i < lead; ++i) {
      double v = t.root_[static_cast<std::size_t>(sel[i]) * p + last];
      for (std::size_t q = 0; q < i; ++q) v -= prefixR_[q * lead + i] * leafR_[q];
      leafR_[i] = v / prefixR_[i * lead + i];
      d -= leafR_[i] * leafR_[i];
    }
    if (!(d > 0.0)) return std::numeric_limits<double>::infinity();
    const double rho = std::sqrt(d);
    double z = t.root_[last * p + ty];
    for (std::size_t q = 0; q < lead; ++q) z -= leafR_[q] * prefixZ_[q];
    leafB_[lead] = z / rho / rho;
    for (std::size_t i = lead; i-- > 0;) {
      double v = prefixZ_[i] - leafR_[i] * leafB_[lead];
      for (std::size_t q = i + 1; q < lead; ++q) v -= prefixR_[i * lead + q] * leafB_[q];
      leafB_[i] = v / prefixR_[i * lead + i];
    }
    // RSS(b̃) over the fitted observations, v = (−b̃, 1) on (A, target). Each computed
    // entry lies within c_S·√(P_ii·P_jj) of its true one, and |true C_ij| ≤ √(P_ii·P_jj)
    // (a centred sum of squares is at most the raw one), so with s = Σ|v_i|·√P_ii both the
    // sums' errors and the form's rounding (γ(2k + 4) per term) are within
    // (c_S + γ(2k + 4)·(1 + c_S))·s².
    leafIndex_.resize(order);
    leafV_.resize(order);
    for (std::size_t i = 0; i < k; ++i) {
      leafIndex_[i] = static_cast<std::size_t>(sel[i]);
      leafV_[i] = -leafB_[i];
    }
    leafIndex_[k] = ty;
    leafV_[k] = 1.0;
    double q = 0.0, sv = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
      const double* row = &t.root_[leafIndex_[i] * p];
      double r = 0.0;
      for (std::size_t j = 0; j < order; ++j) r += row[leafIndex_[j]] * leafV_[j];
      q += leafV_[i] * r;
      sv += std::fabs(leafV_[i]) * t.rootSums_[leafIndex_[i]];
    }
    const double kd = static_cast<double>(k);
    const double rssHigh = q + (t.cS_ + Gamma(2.0 * kd + 4.0) * (1.0 + t.cS_)) * sv * sv * kSlack;
    const double rssLow = rss / (1.0 + t.share_) * (1.0 - 4.0 * kUnit) - (kBaseMargin + t.marginScale_ * loss) * t.yy_;
    const double apart = std::sqrt(std::max(0.0, rssHigh - rssLow) + 4.0 * kUnit * (std::fabs(rssHigh) + std::fabs(rssLow))) * kSlack;
    // w̃' and ε₀.
    double offset = 0.0, offsetAbs = std::fabs(t.gap_), meanError = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t c = static_cast<std::size_t>(sel[i]);
      offset += t.means_[c] * leafB_[i];
      offsetAbs += std::fabs(t.means_[c]) * std::fabs(leafB_[i]);
      meanError += t.meanErrors_[c] * std::fabs(leafB_[i]);
    }
    const double w0 = t.gap_ - offset;
    const double eps0 = (t.gapError_ + Gamma(kd + 2.0) * offsetAbs * kSlack + meanError) * kSlack;
    // ‖X_all·w̃'‖² from the sums over all observations (index 0 the constant, column + 1).
    const std::size_t w = t.plan_.gramStride;
    const double* A = t.plan_.fullGram.data();
    auto allIndex = [&](std::size_t i) { return i == 0 ? std::size_t{0} : static_cast<std::size_t>(sel[i - 1]) + 1; };
    auto weight = [&](std::size_t i) { return i == 0 ? w0 : leafB_[i - 1]; };
    double qAll = 0.0, sAll = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
      const double* row = A + allIndex(i) * w;
      double r = 0.0;
      for (std::size_t j = 0; j < order; ++j) r += row[allIndex(j)] * weight(j);
      qAll += weight(i) * r;
      sAll += std::fabs(weight(i)) * t.allRoots_[allIndex(i)];
    }
    const double N = static_cast<double>(t.plan_.N), M = 2.0 * (kd + 1.0) + 8.0;
    const double normSlack = 1.0 + 4.0 * Gamma(N) + 4.0 * Gamma(M);
    const double qHigh = qAll + 2.0 * (Gamma(N) + Gamma(M)) * normSlack * sAll * sAll * kSlack +
                         4.0 * kUnit * std::fabs(qAll) + 1e-290;
    const double away = std::sqrt(t.inflation_) * (std::sqrt(static_cast<double>(t.plan_.fitted)) * eps0 + apart) * kSlack;
    const double root = std::sqrt(std::max(0.0, qHigh)) * (1.0 + 2.0 * kUnit) + away;
    const double truth = root * root / t.sstLow_ * (1.0 + 8.0 * kUnit);
    if (!(truth <= 1.0)) return std::numeric_limits<double>::infinity();
    const double upper = truth * (1.0 + 4.0 * kUnit) + t.exactRoute_ * kSlack;
    // The same from below: √(w'*ᵀP_all·w'*) ≥ ‖X_all·w̃'‖ − the same distance. Below an
    // upper bound under 1 the subset fit keeps its ratio as the score, so the exact score is
    // at least the true one less the exact route's error.
    const double qLow = qAll - 2.0 * (Gamma(N) + Gamma(M)) * normSlack * sAll * sAll * kSlack - 4.0 * kUnit * std::fabs(qAll);
    const double rootLow = std::sqrt(std::max(0.0, qLow)) * (1.0 - 2.0 * kUnit) - away;
    if (upper < 1.0 && rootLow > 0.0) {
      const double truthLow = rootLow * rootLow / t.sstHigh_ * (1.0 - 8.0 * kUnit);
      lower = std::max(kNoLower, truthLow * (1.0 - 4.0 * kUnit) - t.exactRoute_ * kSlack);
    }
    return upper;
  }


  struct Level {
    std::vector<double> work, bound, loss, child, column;
  };

  Tree& tree_;
  PairScratch& scratch_;
  std::int32_t k_;
  double bar_ = -std::numeric_limits<double>::infinity();
  std::chrono::steady_clock::time_point deadline_;
  bool timed_ = false, timedOut_ = false;
  std::vector<std::int32_t> reached_;
  unsigned untimed_ = 0;  // nodes since the clock was last read
  std::vector<Level> levels_;
  std::vector<std::int32_t> prefix_;
  std::vector<double> prefixR_, prefixZ_, leafR_, leafB_, leafV_;
  std::vector<std::size_t> leafIndex_;
  bool prefixOk_ = false;
};

// Greedy forward choice of k columns: a good first bar.
bool Tree::Greedy(Walker& walker, PairScratch& scratch) {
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
  if (held_) {
    // Its exact score is a bar that every selection passed over must stay below; it is
    // scored again in its turn, since it is not the first in visit order.
    double score = kNoScore;
    if (!ExactScore(plan_, chosen, scratch, score)) return false;
    if (score > 0.0) walker.Raise(score, chosen);
    return true;
  }
  const double r2 = 1.0 - S[(m - 1) * m + m - 1] / yy_;
  walker.Leaf(chosen, r2, Margin(loss));
  return true;
}


std::ptrdiff_t Walker::Sweep(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m,
                             double loss) {
  const Tree& t = tree_;
  const std::size_t y = m - 1;
  const std::int32_t cmax = t.n_ - (k_ - f);
  if (cmax < s) return -1;
  const std::size_t jmax = static_cast<std::size_t>(cmax - s);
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
    const double d = t.diag_[static_cast<std::size_t>(s) + j];
    if (!(p * t.maxLoss_ >= d)) return -2;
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
  return static_cast<std::ptrdiff_t>(jmax);
}

bool Walker::Children(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss,
                      std::vector<std::pair<std::int32_t, double>>& out) {
  const std::ptrdiff_t last = Sweep(f, s, S, m, loss);
  if (last == -2) return false;
  const Level& L = levels_[static_cast<std::size_t>(f)];
  out.reserve(static_cast<std::size_t>(std::max<std::ptrdiff_t>(last + 1, 0)));
  for (std::ptrdiff_t jj = 0; jj <= last; ++jj) {
    const std::size_t j = static_cast<std::size_t>(jj);
    if (tree_.Upper(L.bound[j], L.loss[j]) < bar_) break;
    const double p = S[j * m + j];
    if (!(p > 0.0)) return false;  // the error bounds hold for positive pivots
    out.emplace_back(s + static_cast<std::int32_t>(j), std::max(loss, tree_.diag_[static_cast<std::size_t>(s) + j] / p));
  }
  return true;
}

bool Walker::Node(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m, double loss) {
  if (tree_.failed() || timedOut_) return false;
  if (timed_ && ++untimed_ >= 64) {
    untimed_ = 0;
    if (std::chrono::steady_clock::now() >= deadline_) {
      timedOut_ = true;
      reached_ = prefix_;
      return false;
    }
  }
  if (f == k_ - 1) return Leaves(s, S, m, loss);
  const std::ptrdiff_t last = Sweep(f, s, S, m, loss);
  if (last == -2) return false;
  Level& L = levels_[static_cast<std::size_t>(f)];
  for (std::ptrdiff_t jj = 0; jj <= last; ++jj) {
    const std::size_t j = static_cast<std::size_t>(jj);
    if (tree_.Upper(L.bound[j], L.loss[j]) < bar_) break;
    const double p = S[j * m + j];
    const double d = tree_.diag_[static_cast<std::size_t>(s) + j];
    if (!(p > 0.0)) return false;  // the error bounds hold for positive pivots
    // The child's storage is this level's; the recursion writes only the levels below.
    Tree::Child(S, m, j, L.child);
    prefix_.push_back(s + static_cast<std::int32_t>(j));
    const bool ok = Node(f + 1, s + static_cast<std::int32_t>(j) + 1, L.child, m - j - 1, std::max(loss, d / p));
    prefix_.pop_back();
    if (!ok) return false;
  }
  return true;
}

// A node just above the leaves reads each selection's residual off its Schur complement.
bool Walker::Leaves(std::int32_t s, const std::vector<double>& S, std::size_t m, double loss) {
  const Tree& t = tree_;
  const std::size_t y = m - 1;
  bool factored = false;  // the leading columns' factor, made for the first leaf that needs it
  prefix_.push_back(0);
  for (std::size_t j = 0; j < y; ++j) {
    const double p = S[j * m + j];
    const double d = t.diag_[static_cast<std::size_t>(s) + j];
    if (!(p * t.maxLoss_ >= d)) return false;
    const double rss = S[y * m + y] - S[j * m + y] * S[j * m + y] / p;
    const double leafLoss = std::max(loss, d / p);
    const double upper = t.Upper(rss, leafLoss);
    if (upper < bar_) continue;
    prefix_.back() = s + static_cast<std::int32_t>(j);
    if (t.held_) {
      if (!factored) FactorPrefix(prefix_.data(), prefix_.size() - 1);
      factored = true;
      double low = kNoLower;
      const double up = std::min(upper, LeafUpper(prefix_, rss, leafLoss, low));
      if (up < bar_) continue;
      // A candidate between its two bounds: the exact scores at the end decide.
      candidates.push_back(Candidate{prefix_, low, (up - low) * (1.0 + 4.0 * kUnit)});
      if (!tree_.Count()) return false;
      Raise(low, prefix_);
      continue;
    }
    Leaf(prefix_, 1.0 - rss / t.yy_, t.Margin(leafLoss));
  }
  prefix_.pop_back();
  return true;
}

// The whole tree, on the calling thread and up to `helpers` more. The tasks are nodes of
// one depth of the tree that can still beat the bar, in visit order: the root's children,
// then theirs, and so on (found on all threads) until there are enough tasks to share, or
// their children would be the selections themselves; then each task's subtree is walked.
bool Walk(Tree& tree, std::vector<PairScratch>& scratch, TaskThreads& threads, int helpers, double aloneSeconds,
          std::vector<std::unique_ptr<Walker>>& walkers) {
  const std::size_t m = static_cast<std::size_t>(tree.n_) + 1;
  const int slots = std::max(1, std::min(helpers + 1, static_cast<int>(scratch.size())));
  for (int i = 0; i < slots; ++i) walkers.push_back(std::make_unique<Walker>(tree, scratch[static_cast<std::size_t>(i)]));
  Walker& caller = *walkers[0];
  if (!tree.Greedy(caller, scratch[0])) return false;
  caller.Refresh();
  if (slots == 1) return caller.Node(0, 0, tree.root_, m, 1.0);
  // Most trees are walked sooner than helpers could start: the calling thread walks alone
  // for a while, and only when that is not enough does the rest go to all threads. The
  // nodes that the walk alone finished (all before the one it stopped at, in visit order)
  // are not walked again; the node it stopped in is, whole, so some selections may be met
  // twice, which changes nothing (the same candidate, or the same exact score).
  caller.SetDeadline(std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(aloneSeconds)));
  if (caller.Node(0, 0, tree.root_, m, 1.0)) return true;
  if (!caller.timedOut()) return false;
  caller.Untimed();
  caller.prefix().clear();
  const std::vector<std::int32_t> reached = caller.reached();
  // Whether every selection under the node with these leading columns comes before the
  // node the walk alone stopped at.
  auto walked = [&reached](const std::vector<std::int32_t>& prefix) {
    const std::size_t common = std::min(prefix.size(), reached.size());
    for (std::size_t i = 0; i < common; ++i)
      if (prefix[i] != reached[i]) return prefix[i] < reached[i];
    return false;
  };

  struct Task {
    std::vector<std::int32_t> prefix;
    double loss;
  };
  // A task's node: its sums rebuilt from the root along its prefix.
  auto rebuild = [&](const Task& task, std::vector<double>& S, std::vector<double>& spare) {
    S = tree.root_;
    std::size_t size = m, start = 0;
    for (std::int32_t col : task.prefix) {
      const std::size_t j = static_cast<std::size_t>(col) - start;
      Tree::Child(S, size, j, spare);
      S.swap(spare);
      size -= j + 1;
      start = static_cast<std::size_t>(col) + 1;
    }
    return size;
  };
  auto guarded = [&tree](const auto& work) {
    if (tree.failed()) return;
    try {
      if (!work()) tree.Fail();
    } catch (...) {
      tree.Fail();
    }
  };
  std::vector<Task> tasks{Task{{}, 1.0}};
  std::int32_t depth = 0;
  const std::size_t wanted = 8 * static_cast<std::size_t>(slots);
  while (depth < tree.k_ - 1 && tasks.size() < wanted) {
    std::vector<std::vector<std::pair<std::int32_t, double>>> children(tasks.size());
    RunOnHelpers(threads, slots - 1, tasks.size(), kHelpersWorthSeconds, [&](std::size_t i, int slot) {
      guarded([&] {
        Walker& w = *walkers[static_cast<std::size_t>(slot)];
        w.Refresh();
        const std::size_t size = rebuild(tasks[i], w.taskSums, w.spareSums);
        const std::int32_t start = tasks[i].prefix.empty() ? 0 : tasks[i].prefix.back() + 1;
        return w.Children(depth, start, w.taskSums, size, tasks[i].loss, children[i]);
      });
    });
    if (tree.failed()) return false;
    std::vector<Task> next;
    for (std::size_t i = 0; i < tasks.size(); ++i)
      for (const auto& child : children[i]) {
        next.push_back(Task{tasks[i].prefix, child.second});
        next.back().prefix.push_back(child.first);
      }
    next.erase(std::remove_if(next.begin(), next.end(), [&](const Task& t) { return walked(t.prefix); }), next.end());
    tasks.swap(next);
    ++depth;
  }
  RunOnHelpers(threads, slots - 1, tasks.size(), kHelpersWorthSeconds, [&](std::size_t i, int slot) {
    guarded([&] {
      Walker& w = *walkers[static_cast<std::size_t>(slot)];
      w.Refresh();
      const std::size_t size = rebuild(tasks[i], w.taskSums, w.spareSums);
      const std::int32_t start = tasks[i].prefix.empty() ? 0 : tasks[i].prefix.back() + 1;
      w.prefix() = tasks[i].prefix;
      const bool ok = w.Node(depth, start, w.taskSums, size, tasks[i].loss);
      w.prefix().clear();
      return ok;
    });
  });
  return !tree.failed();
}

}  // namespace

bool SupersetSearch(const SearchPlan& plan, std::vector<PairScratch>& scratch, SupersetOutcome& out,
                    TaskThreads* helperThreads, double aloneSeconds) {
  if (plan.mode != kScoreFitRatio || plan.kind != ScoreKind::kRatio || plan.k < 1 || plan.k >= plan.n) return false;
  if (plan.gramStride != static_cast<std::size_t>(plan.n) + 2 || plan.N < plan.k + 2 || scratch.empty()) return false;
  const bool held = plan.fitted < plan.N;
  if (held && (plan.fitted < plan.k + 2 || plan.fitted <= 0)) return false;
  const std::uint64_t selections = Count(plan.n, plan.k);
  Tree tree(plan, selections);
  if (!tree.Prepare()) return false;
  // Threads pay only where the tree can be large.
  const bool share = selections >= kThreadedSelections || aloneSeconds <= 0.0;
  const int helpers = share ? static_cast<int>(scratch.size()) - 1 : 0;
  std::vector<std::unique_ptr<Walker>> walkers;
  if (!Walk(tree, scratch, helperThreads ? *helperThreads : ThreadPerTask(), helpers, std::max(aloneSeconds, 0.0),
            walkers))
    return false;
  PairScratch& s = scratch[0];

  double top = kNoScore;
  if (!ExactScore(plan, tree.barSelection(), s, top) || !(top >= tree.bar()) || !(top > 0.0)) return false;

  // The candidates that can reach the bar selection's exact score, in visit order.
  std::vector<Candidate*> chosen;
  for (const auto& w : walkers)
    for (Candidate& c : w->candidates)
      if (c.upper() >= top) chosen.push_back(&c);
  std::sort(chosen.begin(), chosen.end(), [](const Candidate* a, const Candidate* b) { return a->columns < b->columns; });
  chosen.erase(std::unique(chosen.begin(), chosen.end(),
                           [](const Candidate* a, const Candidate* b) { return a->columns == b->columns; }),
               chosen.end());

  double rMax = StartingScore(plan.mode);
  bool any = false;
  for (const Candidate* c : chosen) {
    double score = kNoScore;
    if (!ExactScore(plan, c->columns, s, score)) continue;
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
