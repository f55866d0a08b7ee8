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
// With observations held out, each candidate gets its exact solve at once.
constexpr double kLargestHeldCandidateShare = 0.02;
constexpr double kUnit = 0x1p-53;
constexpr double kSlack = 1.001;

double Gamma(double j) { return j * kUnit / (1.0 - j * kUnit); }

struct Candidate {
  std::vector<std::int32_t> columns;
  double estimate, margin;
  double upper() const { return estimate + margin; }
};

bool ExactScore(const SearchPlan& plan, const std::vector<std::int32_t>& sel, PairScratch& s, double against,
                double& score, bool& fitted);

class Tree {
 public:
  Tree(const SearchPlan& plan, std::uint64_t selections, PairScratch& scratch)
      : plan_(plan), n_(plan.n), k_(plan.k), held_(plan.fitted < plan.N), scratch_(scratch) {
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
    if (held_) {
      // Its exact score is a bar that every selection passed over must stay below; it is
      // scored again in its turn, since it is not the first in visit order.
      double score = kNoScore;
      bool fitted = false;
      if (!ExactScore(plan_, chosen, scratch_, StartingScore(plan_.mode), score, fitted)) return false;
      if (score > 0.0) bar_ = top_ = score;
      return true;
    }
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
  // With observations held out: the outcome of the exact scores met in visit order.
  double top() const { return top_; }
  double replayMax() const { return replayMax_; }
  const std::vector<std::int32_t>& replayBest() const { return replayBest_; }
  std::uint64_t evaluated() const { return evaluated_; }

 private:
  // The residual share that the estimates' first-order argument is written for.
  static constexpr double kFirstOrderShare = 1e-3;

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
    const std::size_t p = static_cast<std::size_t>(n_) + 1, ty = p - 1;
    prefixR_.assign(count * count, 0.0);
    prefixZ_.assign(count, 0.0);
    prefixOk_ = true;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t cj = static_cast<std::size_t>(cols[j]);
      for (std::size_t i = 0; i < j; ++i) {
        double v = root_[static_cast<std::size_t>(cols[i]) * p + cj];
        for (std::size_t q = 0; q < i; ++q) v -= prefixR_[q * count + i] * prefixR_[q * count + j];
        prefixR_[i * count + j] = v / prefixR_[i * count + i];
      }
      double d = root_[cj * p + cj];
      for (std::size_t q = 0; q < j; ++q) d -= prefixR_[q * count + j] * prefixR_[q * count + j];
      if (!(d > 0.0)) {
        prefixOk_ = false;
        return;
      }
      prefixR_[j * count + j] = std::sqrt(d);
      double z = root_[cj * p + ty];
      for (std::size_t q = 0; q < j; ++q) z -= prefixR_[q * count + j] * prefixZ_[q];
      prefixZ_[j] = z / prefixR_[j * count + j];
    }
  }

  double LeafUpper(const std::vector<std::int32_t>& sel, double rss, double loss) {
    const std::size_t k = sel.size(), p = static_cast<std::size_t>(n_) + 1, ty = p - 1;
    const std::size_t order = k + 1, lead = k - 1;
    if (!prefixOk_) return std::numeric_limits<double>::infinity();
    // The last column's row of the factor, then the two solves (any weights would serve:
    // a failure only means no bound here).
    const std::size_t last = static_cast<std::size_t>(sel.back());
    leafR_.resize(k);
    leafB_.resize(k);
    double d = root_[last * p + last];
    for (std::size_t i = 0; i < lead; ++i) {
      double v = root_[static_cast<std::size_t>(sel[i]) * p + last];
      for (std::size_t q = 0; q < i; ++q) v -= prefixR_[q * lead + i] * leafR_[q];
      leafR_[i] = v / prefixR_[i * lead + i];
      d -= leafR_[i] * leafR_[i];
    }
    if (!(d > 0.0)) return std::numeric_limits<double>::infinity();
    const double rho = std::sqrt(d);
    double z = root_[last * p + ty];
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
      const double* row = &root_[leafIndex_[i] * p];
      double r = 0.0;
      for (std::size_t j = 0; j < order; ++j) r += row[leafIndex_[j]] * leafV_[j];
      q += leafV_[i] * r;
      sv += std::fabs(leafV_[i]) * rootSums_[leafIndex_[i]];
    }
    const double kd = static_cast<double>(k);
    const double rssHigh = q + (cS_ + Gamma(2.0 * kd + 4.0) * (1.0 + cS_)) * sv * sv * kSlack;
    const double rssLow = rss / (1.0 + share_) * (1.0 - 4.0 * kUnit) - (kBaseMargin + marginScale_ * loss) * yy_;
    const double apart = std::sqrt(std::max(0.0, rssHigh - rssLow) + 4.0 * kUnit * (std::fabs(rssHigh) + std::fabs(rssLow))) * kSlack;
    // w̃' and ε₀.
    double offset = 0.0, offsetAbs = std::fabs(gap_), meanError = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t c = static_cast<std::size_t>(sel[i]);
      offset += means_[c] * leafB_[i];
      offsetAbs += std::fabs(means_[c]) * std::fabs(leafB_[i]);
      meanError += meanErrors_[c] * std::fabs(leafB_[i]);
    }
    const double w0 = gap_ - offset;
    const double eps0 = (gapError_ + Gamma(kd + 2.0) * offsetAbs * kSlack + meanError) * kSlack;
    // ‖X_all·w̃'‖² from the sums over all observations (index 0 the constant, column + 1).
    const std::size_t w = plan_.gramStride;
    const double* A = plan_.fullGram.data();
    auto allIndex = [&](std::size_t i) { return i == 0 ? std::size_t{0} : static_cast<std::size_t>(sel[i - 1]) + 1; };
    auto weight = [&](std::size_t i) { return i == 0 ? w0 : leafB_[i - 1]; };
    double qAll = 0.0, sAll = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
      const double* row = A + allIndex(i) * w;
      double r = 0.0;
      for (std::size_t j = 0; j < order; ++j) r += row[allIndex(j)] * weight(j);
      qAll += weight(i) * r;
      sAll += std::fabs(weight(i)) * allRoots_[allIndex(i)];
    }
    const double N = static_cast<double>(plan_.N), M = 2.0 * (kd + 1.0) + 8.0;
    const double normSlack = 1.0 + 4.0 * Gamma(N) + 4.0 * Gamma(M);
    const double qHigh = qAll + 2.0 * (Gamma(N) + Gamma(M)) * normSlack * sAll * sAll * kSlack +
                         4.0 * kUnit * std::fabs(qAll) + 1e-290;
    const double root = std::sqrt(std::max(0.0, qHigh)) * (1.0 + 2.0 * kUnit) +
                        std::sqrt(inflation_) * (std::sqrt(static_cast<double>(plan_.fitted)) * eps0 + apart) * kSlack;
    const double truth = root * root / sstLow_ * (1.0 + 8.0 * kUnit);
    if (!(truth <= 1.0)) return std::numeric_limits<double>::infinity();
    return truth * (1.0 + 4.0 * kUnit) + exactRoute_ * kSlack;
  }

  // With observations held out: the exact score of a selection that may beat the bar, and
  // the visit-order comparison. False when the argument fails or too many get this far.
  bool Evaluate(const std::vector<std::int32_t>& columns, double upper) {
    if (++evaluated_ > maxCandidates_) return false;
    double score = kNoScore;
    bool fitted = false;
    // Against the best of the selections before it in visit order: one that cannot beat
    // that is not the literal search's best.
    if (!ExactScore(plan_, columns, scratch_, replayMax_, score, fitted)) return true;
    // A check of the argument itself: with the proven bounds it cannot fail.
    if (score > 0.0 && !(score <= upper)) return false;
    if (IsBetterScore(plan_.mode, score, replayMax_)) {
      replayMax_ = score;
      replayBest_ = columns;
    }
    if (score > bar_) bar_ = score;
    return true;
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
      bool factored = false;  // the leading columns' factor, made for the first leaf that needs it
      prefix_.push_back(0);
      for (std::size_t j = 0; j < y; ++j) {
        const double p = S[j * m + j];
        const double d = diag_[static_cast<std::size_t>(s) + j];
        if (!(p * maxLoss_ >= d)) return false;
        const double rss = S[y * m + y] - S[j * m + y] * S[j * m + y] / p;
        const double leafLoss = std::max(loss, d / p);
        const double upper = Upper(rss, leafLoss);
        if (upper < bar_) continue;
        prefix_.back() = s + static_cast<std::int32_t>(j);
        if (held_) {
          if (!factored) FactorPrefix(prefix_.data(), prefix_.size() - 1);
          factored = true;
          const double own = LeafUpper(prefix_, rss, leafLoss);
          if (own < bar_) continue;
          if (!Evaluate(prefix_, std::min(upper, own))) return false;
          continue;
        }
        Leaf(prefix_, 1.0 - rss / yy_, Margin(leafLoss));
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
      if (Upper(L.bound[j], L.loss[j]) < bar_) break;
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
  bool held_;
  PairScratch& scratch_;
  double inflation_ = 0.0, exactRoute_ = 0.0, share_ = 0.0, sstLow_ = 0.0, yyHigh_ = 0.0, meanTerm_ = 0.0;
  double fittedMean_ = 0.0, top_ = kNoScore;
  double gap_ = 0.0, gapError_ = 0.0, cS_ = 0.0, shareFactor_ = 1.0, sstFactor_ = 0.0;
  std::vector<double> means_, meanErrors_, rootSums_, allRoots_;
  std::vector<double> prefixR_, prefixZ_, leafR_, leafB_, leafV_;
  std::vector<std::size_t> leafIndex_;
  bool prefixOk_ = false;
  double replayMax_ = 0.0;  // the starting score of the fit ratio
  std::vector<std::int32_t> replayBest_;
  std::uint64_t evaluated_ = 0;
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

// The exact score of one selection, as the subset fit computes it; false when the fit
// failed (`fitted` false) or its score provably cannot beat `against`.
bool ExactScore(const SearchPlan& plan, const std::vector<std::int32_t>& sel, PairScratch& s, double against,
                double& score, bool& fitted) {
  const int k = plan.k;
  const std::vector<LanePair> pairs{LanePair{0, k >= 2 ? sel[static_cast<std::size_t>(k - 2)] : -1, sel.back(), 1, 0}};
  std::vector<std::int32_t> prefixes(sel.begin(), sel.begin() + std::max(k - 2, 0));
  prefixes.push_back(0);  // never read; keeps data() valid when k < 3
  std::uint8_t fit = 0, exact = 0;
  double value = kNoScore;
  ScoreItem(plan, Item{0, 1}, pairs, prefixes, against, s, SlotResults{&fit, &exact, &value});
  score = value;
  fitted = fit != 0;
  return fit != 0 && exact != 0;
}

bool ExactScore(const SearchPlan& plan, const std::vector<std::int32_t>& sel, PairScratch& s, double& score) {
  bool fitted = false;
  return ExactScore(plan, sel, s, StartingScore(plan.mode), score, fitted);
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
  const bool held = plan.fitted < plan.N;
  if (held && (plan.fitted < plan.k + 2 || plan.fitted <= 0)) return false;
  Tree tree(plan, Count(plan.n, plan.k), scratch);
  if (!tree.Prepare() || !tree.Greedy() || !tree.Run()) return false;
  if (held) {
    // Every selection passed over has an exact score below the bar, which is an exact score
    // of some selection; so the first selection in visit order with the highest exact score
    // was scored, and the visit-order comparisons over those scored pick it.
    if (!tree.replayBest().size() || !(tree.replayMax() > 0.0) || !(tree.replayMax() >= tree.top())) return false;
    out.best = tree.replayBest();
    out.rMax = tree.replayMax();
    out.candidates = tree.evaluated();
    return true;
  }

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
