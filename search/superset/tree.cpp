#include "search/superset/tree.h"

#include <cmath>

#include "search/bounds/score_error_bounds.h"
#include "search/search_members.h"
#include "search/superset/held_essential.h"

namespace tarnix::superset {

using kernels::Gamma;
using kernels::kSlack;
using kernels::kUnit;


bool ExactScore(const plan::SearchPlan& plan, const std::vector<std::int32_t>& sel, scoring::PairScratch& s,
                double& score) {
  bool fitted = false;
  return scoring::ScoreSelection(plan, sel, StartingScore(plan.mode), s, score, fitted);
}

std::vector<double> ScoredWeights(const plan::SearchPlan& plan, const scoring::PairScratch& s) {
  // One lane pair: lane 0 of each row.
  std::vector<double> w(static_cast<std::size_t>(plan.k) + 1);
  for (std::size_t r = 0; r < w.size(); ++r) w[r] = s.weights[r * 2];
  return w;
}

Tree::Tree(const plan::SearchPlan& plan, std::uint64_t selections)
    : plan_(plan), n_(plan.n), k_(plan.k), heldOut_(plan.fitted < plan.N) {
  const double share = heldOut_ ? kLargestHeldCandidateShare : kLargestCandidateShare;
  maxCandidates_ = std::max<std::uint64_t>(heldOut_ ? 256 : 64, static_cast<std::uint64_t>(share * selections));
}

bool Tree::Prepare() {
  const std::size_t w = plan_.gramStride;  // n + 2: constant, columns, target
  const double* G = plan_.fitGram.data();
  const double N = static_cast<double>(heldOut_ ? plan_.fitted : plan_.N);
  const std::size_t m = static_cast<std::size_t>(n_) + 1;  // columns, then the target
  // The sums keep no Σ y²: the target's entry is the SST that the scores divide by, or
  // with observations held out the same sum over the fitted ones about their own mean.
  double yy = plan_.sst;
  if (heldOut_) {
    const double* t = plan_.scored.targets;
    double sum = 0.0;
    for (std::int32_t i = 0; i < plan_.fitted; ++i) sum = sum + t[i];
    const double mean = sum / plan_.fitted;
    yy = 0.0;
    for (std::int32_t i = 0; i < plan_.fitted; ++i) {
      const double e = t[i] - mean;
      yy = e * e + yy;
    }
    held_.fittedMean = mean;
  }
  root_.assign(m * m, 0.0);
  diag_.assign(m, 0.0);
  double meanFactor = 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) root_[i * m + j] = G[(i + 1) * w + (j + 1)] - G[i + 1] * G[j + 1] / N;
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
  if (heldOut_) return PrepareHeld();
  const bounds::ScoreErrorBounds proven = bounds::BoundScoreErrors(plan_, root_);
  if (!proven.proven) return false;
  proven_ = proven.exactRoute + proven.estimates;
  if (!(proven_ < kLargestProvenMargin)) return false;
  return maxLoss_ >= 10.0;
}

// With observations held out: the terms of Upper (docs/search/superset-walk.md).
bool Tree::PrepareHeld() {
  HeldTerms& h = held_;
  h.inflation = bounds::HeldInflationBound(plan_);
  if (!(h.inflation >= 1.0)) return false;
  const bounds::ScoreErrorBounds proven = bounds::BoundScoreErrors(plan_, root_, h.inflation);
  if (!proven.proven || !(proven.exactRoute < kLargestProvenMargin)) return false;
  h.exactRoute = proven.exactRoute;
  // Values that differences are taken of get their rounding as such (a few units in the
  // last place); kSlack is for error terms only.
  h.sstLow = plan_.sst - proven.sumsError - 4.0 * kUnit * plan_.sst;
  h.sstHigh = plan_.sst + proven.sumsError + 4.0 * kUnit * plan_.sst;
  h.yyHigh = yy_ + proven.sumsError + 4.0 * kUnit * yy_;
  h.shareFactor = 1.0 / (1.0 + proven.residualShare);
  h.sstFactor = 1.0 / h.sstLow;
  // The fitted share's mean against the overall one: m·(ȳ_fit − ȳ)² with the error of
  // both computed means (each ≤ γ(N + 1)·T/√m, T² ≥ Σ t²) and of their difference.
  const double N = static_cast<double>(plan_.N), m = static_cast<double>(plan_.fitted);
  const double T = proven.targetRoot;
  h.gap = h.fittedMean - plan_.scored.mean;
  h.gapError = (2.0 * Gamma(N + 1.0) * T / std::sqrt(m) +
                4.0 * kUnit * (std::fabs(h.fittedMean) + std::fabs(plan_.scored.mean))) * kSlack;
  const double gap = std::fabs(h.gap) + h.gapError;
  h.meanTerm = m * gap * gap * kSlack;
  if (!std::isfinite(h.meanTerm) || !(h.sstLow > 0.0) || !std::isfinite(h.yyHigh)) return false;
  // For the leaves' bounds: the fitted means and their errors (a sum of m values errs by at
  // most γ(m)·Σ|x| ≤ γ(m)·√(m·P_jj), the division by one rounding), the square roots of the
  // true sums of squares (P_jj ≤ G_jj/(1 − γ(m)); the target's Σ t² ≤ T²), and those of
  // the sums over all observations.
  const std::size_t w = plan_.gramStride, n = static_cast<std::size_t>(n_);
  const double* G = plan_.fitGram.data();
  const double gm = Gamma(m);
  h.means.resize(n);
  h.meanErrors.resize(n);
  h.rootSums.resize(n + 1);
  h.allRoots.resize(n + 1);
  for (std::size_t j = 0; j < n; ++j) {
    const double P = G[(j + 1) * w + (j + 1)] / (1.0 - gm) * kSlack;
    h.means[j] = G[j + 1] / m;
    h.meanErrors[j] = (gm * std::sqrt(P / m) + kUnit * std::fabs(h.means[j])) * kSlack * kSlack;
    h.rootSums[j] = std::sqrt(P) * kSlack;
  }
  h.rootSums[n] = T;
  for (std::size_t j = 0; j <= n; ++j) h.allRoots[j] = std::sqrt(plan_.fullGram[j * w + j]);
  h.sumsShare = proven.sumsShare;
  h.centredEigen = proven.centredEigen;
  return maxLoss_ >= 10.0;
}

void Tree::FindEssential() {
  const std::size_t n = static_cast<std::size_t>(n_);
  nextEssential_.assign(n + 1, n_);
  essentialFrom_.assign(n + 1, 0);
  if (!heldOut_ || barSelection_.empty()) return;
  std::vector<double> roots;
  HeldLackingRoots(plan_, held_.rootSums[n], held_.inflation, barSelection_, std::sqrt(bar_ * held_.sstHigh), roots);
  std::vector<bool> essential(n, false);
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (ExactAboveRoot(roots[i]) < bar_) essential[static_cast<std::size_t>(barSelection_[i])] = true;
  for (std::size_t s = n; s-- > 0;) {
    nextEssential_[s] = essential[s] ? static_cast<std::int32_t>(s) : nextEssential_[s + 1];
    essentialFrom_[s] = essentialFrom_[s + 1] + (essential[s] ? 1 : 0);
  }
}

void Tree::ChildRange(std::int32_t f, std::int32_t s, std::ptrdiff_t& first, std::ptrdiff_t& last) const {
  first = 0;
  if (nextEssential_.empty()) return;
  const std::int32_t ahead = essentialFrom_[static_cast<std::size_t>(s)], left = k_ - f;
  if (ahead == 0) return;
  const std::ptrdiff_t at = nextEssential_[static_cast<std::size_t>(s)] - s;
  last = std::min(last, at);
  if (ahead > left) last = -1;
  else if (ahead == left) first = at;
}

double Tree::Exchange(double local, const std::vector<std::int32_t>* selection) {
  std::lock_guard<std::mutex> lock(barLock_);
  if (local > bar_) {
    bar_ = local;
    if (selection) barSelection_ = *selection;
  }
  return bar_;
}

void Tree::Eliminate(const std::vector<double>& S, std::size_t m, std::size_t j, std::vector<double>& out) {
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

void Tree::Child(const std::vector<double>& S, std::size_t m, std::size_t j, std::vector<double>& child) {
  const double p = S[j * m + j];
  const std::size_t m2 = m - j - 1;
  child.resize(m2 * m2);
  for (std::size_t a = j + 1; a < m; ++a) {
    const double fa = S[a * m + j] / p;
    for (std::size_t b = j + 1; b < m; ++b) child[(a - j - 1) * m2 + (b - j - 1)] = S[a * m + b] - fa * S[j * m + b];
  }
}

std::size_t Tree::NodeSums(const std::vector<std::int32_t>& prefix, std::vector<double>& S,
                           std::vector<double>& spare) const {
  S = root_;
  std::size_t size = static_cast<std::size_t>(n_) + 1, start = 0;
  for (std::int32_t col : prefix) {
    const std::size_t j = static_cast<std::size_t>(col) - start;
    Child(S, size, j, spare);
    S.swap(spare);
    size -= j + 1;
    start = static_cast<std::size_t>(col) + 1;
  }
  return size;
}

}  // namespace tarnix::superset
