// The shared part of the branch and bound over supersets: the centred sums of the fitted
// observations, the proven terms of the bounds of a node, and the bar that every thread
// prunes by. The argument is docs/search/superset-walk.md; the proven error bounds it
// rests on are docs/search/score-error-bounds.md.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "search/kernels/rounding.h"
#include "search/plan/search_plan.h"
#include "search/scoring/pair_scoring.h"

namespace tarnix::superset {

// The estimates' own margins (docs/search/superset-walk.md, "Margins"): kBaseMargin plus
// kConditionMargin × the largest loss on the path × the mean factor; a pivot that lost more
// than kMinPivotRatio of its column, or a margin above kLargestMargin, ends the walk.
constexpr double kBaseMargin = 1e-9;
constexpr double kConditionMargin = 1e-12;
constexpr double kMinPivotRatio = 1e-6;
constexpr double kLargestMargin = 1e-5;
// A proven margin above this prunes too little to pay (measured: 5.6e-3, twelve columns of
// sixteen with a quarter held out on Gaussian noise with a common factor of loading 0.6,
// leaves 239 of 1,820 selections to exact scores, which the helpers share).
constexpr double kLargestProvenMargin = 1e-2;
// Candidates beyond this share of all selections mean the bounds do not pay.
constexpr double kLargestCandidateShare = 0.05;
// With observations held out, where a leaf's bounds cost more than an estimate's.
constexpr double kLargestHeldCandidateShare = 0.02;
// A lower bound of a score where none is at hand (every score is at least −0.1).
constexpr double kNoLower = -1.0;

// A selection left to the exact route: its estimate and the margin within which its exact
// score lies.
struct LeafEstimate {
  std::vector<std::int32_t> columns;
  double estimate, margin;
  double upper() const { return estimate + margin; }
};

// The exact score of one selection, as the subset fit computes it; false when its fit fails.
bool ExactScore(const plan::SearchPlan& plan, const std::vector<std::int32_t>& sel, scoring::PairScratch& s,
                double& score);

// A selection's exact score and the weights it came from (k + 1, the constant first), kept
// so that the same selection met again needs no second solve: both are the same bits
// whenever and on whichever thread they are made.
struct ExactFit {
  std::vector<std::int32_t> columns;  // empty: none kept
  double score = 0.0;
  std::vector<double> weights;
};
// The weights of the last selection scored on `s` (ExactScore, scoring::ScoreSelection).
std::vector<double> ScoredWeights(const plan::SearchPlan& plan, const scoring::PairScratch& s);

// With observations held out: the proven terms of the bounds (docs/search/superset-walk.md,
// "Observations held out"), read by every walker.
struct HeldTerms {
  double inflation = 0.0;    // c with P_all ≤ c·P_fit (bounds::HeldInflationBound)
  double exactRoute = 0.0;   // |exact score − true score| up to a true score of 1
  double sstLow = 0.0, sstHigh = 0.0;  // the true SST lies between
  double yyHigh = 0.0;       // ≥ the fitted observations' true centred target sum
  double meanTerm = 0.0;     // ≥ m·(ȳ_fit − ȳ)²
  double fittedMean = 0.0;   // ȳ_fit as computed
  double gap = 0.0, gapError = 0.0;  // ȳ_fit − ȳ as computed, and its error
  double sumsShare = 0.0;    // c_S of the centred sums
  double shareFactor = 1.0;  // 1 / (1 + the residual share)
  double sstFactor = 0.0;    // 1 / sstLow
  double centredEigen = 0.0; // λ_C: the true centred sums' smallest eigenvalue, scaled
  // Per column: the fitted mean and its error, √ of the true sum of squares (the target's
  // last), and √ of the diagonal of the sums over all observations (the constant first).
  std::vector<double> means, meanErrors, rootSums, allRoots;
};

// What every thread of the walk shares: the sums, the terms of the bounds, and the bar.
class Tree {
 public:
  Tree(const plan::SearchPlan& plan, std::uint64_t selections);

  // Builds the centred sums and the proven terms; false when they do not suit the bounds.
  bool Prepare();

  // With observations held out, once the bar is set: the columns of the bar's selection
  // without which no selection can reach the bar (held_essential.h); the walk then keeps to
  // the selections that hold them all.
  void FindEssential();
  std::int32_t essentialCount() const { return essentialFrom_.empty() ? 0 : essentialFrom_[0]; }

  // The children j = first … last (columns s + j) of a node with f columns fixed, from s on,
  // whose selections can hold every essential column: none may be passed over, and those
  // after the child must fit in the columns left. last < first when there is none.
  void ChildRange(std::int32_t f, std::int32_t s, std::ptrdiff_t& first, std::ptrdiff_t& last) const;

  // The bar: a value below the best exact score. `Exchange` raises the shared bar to
  // `local` (taking `selection` as the one that set it) or lowers nothing and returns the
  // shared one when that is higher.
  double Exchange(double local, const std::vector<std::int32_t>* selection);
  double bar() const { return bar_; }
  const std::vector<std::int32_t>& barSelection() const { return barSelection_; }

  // Shared counts: the candidates so far, against the most that pays; and whether any
  // thread found the bounds unfit.
  bool Count() { return ++counted_ <= maxCandidates_; }
  void Fail() { failed_ = true; }
  bool failed() const { return failed_.load(); }

  // The estimate's margin on a path whose largest loss is `loss`: its own, at least the
  // proven one.
  double Margin(double loss) const { return std::max(kBaseMargin + marginScale_ * loss, proven_); }

  // An upper bound of the exact score of every selection inside a superset whose residual
  // came out as `rss` (on a path whose largest loss is `loss`).
  double Upper(double rss, double loss) const {
    if (!heldOut_) return 1.0 - rss / yy_ + Margin(loss);
    // The reciprocal is rounded once, covered with the products' roundings by 1 + 16u.
    const double explained =
        std::max(0.0, held_.yyHigh - ResidualLow(rss, loss)) + 4.0 * kernels::kUnit * (held_.yyHigh + std::fabs(rss));
    return ExactAbove(held_.inflation * (explained + held_.meanTerm) * held_.sstFactor * (1.0 + 16.0 * kernels::kUnit));
  }

  // Held out: at most the true residual of a selection or superset whose computed residual
  // is `rss` (the reciprocal rounded once, covered by 1 − 4u with the product's rounding).
  double ResidualLow(double rss, double loss) const {
    return rss * held_.shareFactor * (1.0 - 4.0 * kernels::kUnit) - (kBaseMargin + marginScale_ * loss) * yy_;
  }

  // Held out: an upper bound of the exact score where `truth` bounds the true one; none
  // (+inf) above 1, where the exact route's bound is not claimed.
  double ExactAbove(double truth) const {
    if (!(truth <= 1.0)) return std::numeric_limits<double>::infinity();
    return truth * (1.0 + 4.0 * kernels::kUnit) + held_.exactRoute * kernels::kSlack;
  }
  // The same where `root` ≥ √(SST × the true score) (the square and the division rounded,
  // covered by 1 + 8u).
  double ExactAboveRoot(double root) const {
    return ExactAbove(root * root / held_.sstLow * (1.0 + 8.0 * kernels::kUnit));
  }

  // out = S (m × m) with index j eliminated and dropped.
  static void Eliminate(const std::vector<double>& S, std::size_t m, std::size_t j, std::vector<double>& out);
  // The child of node S (m × m) at index j: j eliminated, indices below j dropped.
  static void Child(const std::vector<double>& S, std::size_t m, std::size_t j, std::vector<double>& child);
  // The sums of the node with the leading columns `prefix`, rebuilt from the root into S
  // (`spare` is working room); returns their order.
  std::size_t NodeSums(const std::vector<std::int32_t>& prefix, std::vector<double>& S,
                       std::vector<double>& spare) const;

  const plan::SearchPlan& plan() const { return plan_; }
  std::int32_t n() const { return n_; }
  std::int32_t k() const { return k_; }
  bool heldOut() const { return heldOut_; }
  // The (n + 1) × (n + 1) centred sums (columns, then the target), and their diagonal.
  const std::vector<double>& root() const { return root_; }
  const std::vector<double>& diag() const { return diag_; }
  double yy() const { return yy_; }  // the target's entry of root()
  double maxLoss() const { return maxLoss_; }
  const HeldTerms& held() const { return held_; }
  // The greedy choice's exact fit, with observations held out (set before the walk is shared).
  ExactFit& greedyFit() { return greedyFit_; }

 private:
  bool PrepareHeld();

  const plan::SearchPlan& plan_;
  const std::int32_t n_, k_;
  const bool heldOut_;
  std::vector<double> root_, diag_;
  double yy_ = 0.0, marginScale_ = 0.0, maxLoss_ = 0.0;
  double proven_ = 0.0;  // the proven bound of |exact score − estimate|, every selection
  std::uint64_t maxCandidates_ = 0;
  HeldTerms held_;
  ExactFit greedyFit_;
  // The first essential column from s on (n if none), and how many there are from s on.
  std::vector<std::int32_t> nextEssential_, essentialFrom_;

  std::mutex barLock_;
  double bar_ = -std::numeric_limits<double>::infinity();
  std::vector<std::int32_t> barSelection_;
  std::atomic<std::uint64_t> counted_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace tarnix::superset
