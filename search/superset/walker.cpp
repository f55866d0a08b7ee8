#include "search/superset/walker.h"

#include <algorithm>
#include <cmath>

#include "search/kernels/dense_solve.h"
#include "search/search_members.h"

namespace tarnix::superset {

namespace {

// At least the true high − low where `high` and `low` bound one true value from above and
// below (the subtraction's rounding added), and never below 0.
double Between(double high, double low) {
  return std::max(0.0, high - low) + 4.0 * kernels::kUnit * (std::fabs(high) + std::fabs(low));
}

// With observations held out, the greedy choice's bounds at most this far apart set the
// first bar by the lower one, without an exact solve (measured: best 12 of 16 on Gaussian
// noise, a quarter held out, 3.9·10⁻⁷ apart, 1.1·10⁻² with a common factor of loading
// 0.6, where the exact score makes the better bar; a threshold of what pays, no part of the proof).
constexpr double kGreedyBoundsApart = 1e-5;

}  // namespace

bool Walker::Greedy() {
  const Tree& t = tree_;
  const std::int32_t n = t.n();
  std::size_t m = static_cast<std::size_t>(n) + 1;
  std::vector<double> S = t.root();
  std::vector<std::int32_t> cols(static_cast<std::size_t>(n));
  for (std::int32_t c = 0; c < n; ++c) cols[static_cast<std::size_t>(c)] = c;
  std::vector<std::int32_t> chosen;
  double loss = 1.0;
  for (std::int32_t step = 0; step < k_; ++step) {
    std::size_t pick = m;
    double bestRss = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j + 1 < m; ++j) {
      const double p = S[j * m + j];
      if (!(p * t.maxLoss() >= t.diag()[static_cast<std::size_t>(cols[j])])) continue;
      const double rss = S[(m - 1) * m + m - 1] - S[j * m + m - 1] * S[j * m + m - 1] / p;
      if (rss < bestRss) {
        bestRss = rss;
        pick = j;
      }
    }
    if (pick == m) return false;
    loss = std::max(loss, t.diag()[static_cast<std::size_t>(cols[pick])] / S[pick * m + pick]);
    chosen.push_back(cols[pick]);
    std::vector<double> next;
    Tree::Eliminate(S, m, pick, next);
    S.swap(next);
    cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(pick));
    --m;
  }
  std::sort(chosen.begin(), chosen.end());
  if (t.heldOut()) {
    // A lower bound of its exact score, or that score, is a bar that every selection passed
    // over must stay below. Where its bounds lie close together the lower one serves as
    // well as the exact score and costs no solve (docs/search/superset-walk.md, "The first
    // bar"); the exact score, when made, is kept for the decision.
    const std::size_t lead = chosen.size() - 1;
    FactorPrefix(chosen.data(), lead);
    double low = kNoLower;
    const double up = LeafUpper(chosen, S[(m - 1) * m + m - 1], loss, low);
    if (low > kNoLower && Between(up, low) <= kGreedyBoundsApart) {
      Raise(low, chosen);
      return true;
    }
    double score = kNoScore;
    if (!ExactScore(t.plan(), chosen, scratch_, score)) return false;
    tree_.greedyFit() = ExactFit{chosen, score, ScoredWeights(t.plan(), scratch_)};
    if (score > 0.0) Raise(score, chosen);
    return true;
  }
  const double r2 = 1.0 - S[(m - 1) * m + m - 1] / t.yy();
  Leaf(chosen, r2, t.Margin(loss));
  return true;
}

bool Walker::TaskChildren(const Task& task, std::vector<std::pair<std::int32_t, double>>& out) {
  Refresh();
  const std::size_t size = tree_.NodeSums(task.prefix, taskSums_, spareSums_);
  const std::int32_t start = task.prefix.empty() ? 0 : task.prefix.back() + 1;
  return Children(static_cast<std::int32_t>(task.prefix.size()), start, taskSums_, size, task.loss, out);
}

bool Walker::WalkTask(const Task& task) {
  Refresh();
  const std::size_t size = tree_.NodeSums(task.prefix, taskSums_, spareSums_);
  const std::int32_t start = task.prefix.empty() ? 0 : task.prefix.back() + 1;
  prefix_ = task.prefix;
  const bool ok = Node(static_cast<std::int32_t>(task.prefix.size()), start, taskSums_, size, task.loss);
  prefix_.clear();
  return ok;
}

void Walker::FactorPrefix(const std::int32_t* cols, std::size_t count) {
  // The inverse of the leading columns' centred sums through their Cholesky factor R
  // (P = R⁻¹·R⁻ᵀ, applied as two products with R⁻¹ whose terms do not wait on one another)
  // and their weights alone. Columns of R and R⁻¹ depend only on the indices up to their
  // own, so those before the first index that differs from the last prefix's are kept:
  // the nodes above the leaves share all but their last few columns.
  const Tree& t = tree_;
  const std::size_t p = static_cast<std::size_t>(t.n()) + 1, ty = p - 1;
  std::size_t from = 0;
  if (prefixIndex_.size() == count)
    while (from < prefixKept_ && prefixIndex_[from] == static_cast<std::size_t>(cols[from])) ++from;
  prefixIndex_.assign(cols, cols + count);
  std::vector<double>& R = prefixR_;
  prefixOk_ = kernels::FactorSums(t.root(), p, prefixIndex_, R, from);
  prefixKept_ = 0;
  if (!prefixOk_) return;
  kernels::InvertUpper(R, count, prefixRInv_, from);  // R⁻¹, upper
  prefixKept_ = count;
  prefixTarget_.assign(count, 0.0);
  prefixWeights_.assign(count, 0.0);
  for (std::size_t i = 0; i < count; ++i) prefixTarget_[i] = t.root()[static_cast<std::size_t>(cols[i]) * p + ty];
  ApplyPrefixInverse(prefixTarget_.data(), prefixWeights_.data());
}

void Walker::ApplyPrefixInverse(const double* v, double* out) {
  const std::size_t n = prefixIndex_.size();
  const std::vector<double>& Ri = prefixRInv_;
  prefixHalf_.resize(n);
  for (std::size_t q = 0; q < n; ++q) {  // R⁻ᵀ·v
    double a = 0.0;
    for (std::size_t i = 0; i <= q; ++i) a += Ri[i * n + q] * v[i];
    prefixHalf_[q] = a;
  }
  for (std::size_t i = 0; i < n; ++i) {  // R⁻¹·(R⁻ᵀ·v)
    double a = 0.0;
    for (std::size_t q = i; q < n; ++q) a += Ri[i * n + q] * prefixHalf_[q];
    out[i] = a;
  }
}

bool Walker::LeafWeights(const std::vector<std::int32_t>& sel) {
  // The leaf's weights by blocks, from the prefix's inverse P: u = P·c (c the last
  // column's sums with the prefix), the last weight (c_ly − uᵀ·c_py)/(c_ll − cᵀu), the
  // others P·c_py less u times it. Any weights would serve: a failure only means no bound.
  const Tree& t = tree_;
  const std::size_t k = sel.size(), p = static_cast<std::size_t>(t.n()) + 1, ty = p - 1;
  const std::size_t lead = k - 1;
  const std::size_t last = static_cast<std::size_t>(sel.back());
  leafR_.resize(k);
  leafB_.resize(k);
  leafV_.resize(k);
  for (std::size_t i = 0; i < lead; ++i) leafV_[i] = t.root()[static_cast<std::size_t>(sel[i]) * p + last];
  double d = t.root()[last * p + last], z = t.root()[last * p + ty];
  ApplyPrefixInverse(leafV_.data(), leafR_.data());
  for (std::size_t i = 0; i < lead; ++i) {
    d -= leafV_[i] * leafR_[i];
    z -= leafR_[i] * prefixTarget_[i];
  }
  if (!(d > 0.0)) return false;
  leafB_[lead] = z / d;
  for (std::size_t i = 0; i < lead; ++i) leafB_[i] = prefixWeights_[i] - leafR_[i] * leafB_[lead];
  return true;
}

bool Walker::HeldRoots(const std::int32_t* sel, std::size_t k, const double* b, double rss, double loss,
                       Roots& out) {
  const Tree& t = tree_;
  const HeldTerms& h = t.held();
  const std::size_t p = static_cast<std::size_t>(t.n()) + 1, ty = p - 1, order = k + 1;
  // RSS(b̃) over the fitted observations, v = (−b̃, 1) on (A, target). Each computed
  // entry lies within c_S·√(P_ii·P_jj) of its true one, and |true C_ij| ≤ √(P_ii·P_jj)
  // (a centred sum of squares is at most the raw one), so with s = Σ|v_i|·√P_ii both the
  // sums' errors and the form's rounding (γ(2k + 4) per term) are within
  // (c_S + γ(2k + 4)·(1 + c_S))·s².
  leafIndex_.resize(order);
  leafV_.resize(order);
  for (std::size_t i = 0; i < k; ++i) {
    leafIndex_[i] = static_cast<std::size_t>(sel[i]);
    leafV_[i] = -b[i];
  }
  leafIndex_[k] = ty;
  leafV_[k] = 1.0;
  double q = 0.0, sv = 0.0;
  leafG_.resize(2 * k);
  for (std::size_t i = 0; i < order; ++i) {
    const double* row = &t.root()[leafIndex_[i] * p];
    double r = 0.0, absRow = 0.0;
    for (std::size_t j = 0; j < order; ++j) {
      r += row[leafIndex_[j]] * leafV_[j];
      absRow += std::fabs(row[leafIndex_[j]]) * std::fabs(leafV_[j]);
    }
    if (i < k) {
      leafG_[i] = r;
      leafG_[k + i] = absRow;
    }
    q += leafV_[i] * r;
    sv += std::fabs(leafV_[i]) * h.rootSums[leafIndex_[i]];
  }
  const double kd = static_cast<double>(k);
  const double rssHigh = q + (h.sumsShare + kernels::Gamma(2.0 * kd + 4.0) * (1.0 + h.sumsShare)) * sv * sv * kernels::kSlack;
  const double rssLow = t.ResidualLow(rss, loss);
  // ‖Z·(b̃ − b*)‖ two ways: √(RSS(b̃) − RSS(b*)), and through the normal equations'
  // residual g = C·b̃ − c_y = C·(b̃ − b*) (true sums): ‖Z·(b̃ − b*)‖² = gᵀC⁻¹g ≤ ‖D·g‖²/λ_C,
  // D the scaling of the computed centred diagonal in which λ_C bounds the smallest
  // eigenvalue of every principal submatrix of the true sums. The loop above computed −g
  // (its rows of the selection), within γ(k + 1)·Σ|C_ij||v_j| of the exact product of the
  // computed sums, which lie within c_S·√P_ii·s of the true product.
  double scaled = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double e = (h.sumsShare * h.rootSums[leafIndex_[i]] * sv + kernels::Gamma(kd + 1.0) * leafG_[k + i]) * kernels::kSlack;
    const double gi = std::fabs(leafG_[i]) + e;
    scaled += gi * gi / t.diag()[leafIndex_[i]];
  }
  const double byNormal = h.centredEigen > 0.0 ? std::sqrt(scaled / h.centredEigen) * kernels::kSlack * kernels::kSlack
                                                : std::numeric_limits<double>::infinity();
  const double byResidual = std::sqrt(Between(rssHigh, rssLow)) * kernels::kSlack;
  const double apart = std::min(byNormal, byResidual);
  // w̃' and ε₀.
  double offset = 0.0, offsetAbs = std::fabs(h.gap), meanError = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t c = static_cast<std::size_t>(sel[i]);
    offset += h.means[c] * b[i];
    offsetAbs += std::fabs(h.means[c]) * std::fabs(b[i]);
    meanError += h.meanErrors[c] * std::fabs(b[i]);
  }
  const double w0 = h.gap - offset;
  const double eps0 = (h.gapError + kernels::Gamma(kd + 2.0) * offsetAbs * kernels::kSlack + meanError) * kernels::kSlack;
  // ‖X_all·w̃'‖² from the sums over all observations (index 0 the constant, column + 1).
  const std::size_t w = t.plan().gramStride;
  const double* A = t.plan().fullGram.data();
  auto allIndex = [&](std::size_t i) { return i == 0 ? std::size_t{0} : static_cast<std::size_t>(sel[i - 1]) + 1; };
  auto weight = [&](std::size_t i) { return i == 0 ? w0 : b[i - 1]; };
  double qAll = 0.0, sAll = 0.0, vAll = 0.0;
  for (std::size_t i = 0; i < order; ++i) {
    const double* row = A + allIndex(i) * w;
    double r = 0.0;
    for (std::size_t j = 0; j < order; ++j) r += row[allIndex(j)] * weight(j);
    qAll += weight(i) * r;
    sAll += std::fabs(weight(i)) * h.allRoots[allIndex(i)];
    vAll += std::fabs(weight(i));
  }
  // The form's rounding and underflow as in the ratio bound (docs/search/ratio-bound.md,
  // steps 3 and 5).
  const double N = static_cast<double>(t.plan().N), M = 2.0 * (kd + 1.0) + 8.0;
  const double normSlack = 1.0 + 4.0 * kernels::Gamma(N) + 4.0 * kernels::Gamma(M);
  const double productsTiny = 2.0 * (kd + 1.0) * kernels::kTiny;
  const double S = sAll + 2.0 * std::sqrt(N * kernels::kTiny) * vAll + productsTiny;
  const double formError = 2.0 * (kernels::Gamma(N) + kernels::Gamma(M)) * normSlack * S * S * kernels::kSlack +
                           4.0 * kernels::kUnit * std::fabs(qAll) + 3.0 * N * kernels::kTiny * vAll * vAll +
                           productsTiny * (vAll + 1.0) + 8.0 * kernels::kTiny;
  const double qHigh = qAll + formError;
  const double away = std::sqrt(h.inflation) * (std::sqrt(static_cast<double>(t.plan().fitted)) * eps0 + apart) * kernels::kSlack;
  out.rssHigh = rssHigh;
  out.high = std::sqrt(std::max(0.0, qHigh)) * (1.0 + 2.0 * kernels::kUnit) + away;
  // The same from below: √(w'*ᵀP_all·w'*) ≥ ‖X_all·w̃'‖ − the same distance.
  out.low = std::sqrt(std::max(0.0, qAll - formError)) * (1.0 - 2.0 * kernels::kUnit) - away;
  // NaN weights or sums leave no bound.
  return out.high >= 0.0 && out.rssHigh >= 0.0;
}

double Walker::LeafUpper(const std::vector<std::int32_t>& sel, double rss, double loss, double& lower) {
  const Tree& t = tree_;
  const HeldTerms& h = t.held();
  lower = kNoLower;
  if (!prefixOk_) return std::numeric_limits<double>::infinity();
  Roots roots;
  if (!LeafWeights(sel) || !HeldRoots(sel.data(), sel.size(), leafB_.data(), rss, loss, roots)) return std::numeric_limits<double>::infinity();
  const double upper = t.ExactAboveRoot(roots.high);
  if (upper == std::numeric_limits<double>::infinity()) return upper;
  // Below an upper bound under 1 the subset fit keeps its ratio as the score, so the exact
  // score is at least the true one less the exact route's error.
  if (upper < 1.0 && roots.low > 0.0) {
    const double truthLow = roots.low * roots.low / h.sstHigh * (1.0 - 8.0 * kernels::kUnit);
    lower = std::max(kNoLower, truthLow * (1.0 - 4.0 * kernels::kUnit) - h.exactRoute * kernels::kSlack);
  }
  return upper;
}

double Walker::AnchorUpper(double rss, double loss) const {
  const Tree& t = tree_;
  const HeldTerms& h = t.held();
  if (!anchorOk_) return std::numeric_limits<double>::infinity();
  const double rssLow = t.ResidualLow(rss, loss);
  const double gain = Between(anchor_.rssHigh, rssLow);
  const double root = (anchor_.high + std::sqrt(h.inflation * gain) * kernels::kSlack) * (1.0 + 2.0 * kernels::kUnit);
  return t.ExactAboveRoot(root);
}

std::ptrdiff_t Walker::Sweep(std::int32_t f, std::int32_t s, const std::vector<double>& S, std::size_t m,
                             double loss) {
  const Tree& t = tree_;
  const std::size_t y = m - 1;
  const std::int32_t cmax = t.n() - (k_ - f);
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
    const double d = t.diag()[static_cast<std::size_t>(s) + j];
    if (!(p * t.maxLoss() >= d)) return -2;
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
  std::ptrdiff_t last = Sweep(f, s, S, m, loss), first = 0;
  if (last == -2) return false;
  tree_.ChildRange(f, s, first, last);
  const Level& L = levels_[static_cast<std::size_t>(f)];
  out.reserve(static_cast<std::size_t>(std::max<std::ptrdiff_t>(last + 1 - first, 0)));
  for (std::ptrdiff_t jj = first; jj <= last; ++jj) {
    const std::size_t j = static_cast<std::size_t>(jj);
    if (tree_.Upper(L.bound[j], L.loss[j]) < bar_) break;
    const double p = S[j * m + j];
    if (!(p > 0.0)) return false;  // the error bounds hold for positive pivots
    out.emplace_back(s + static_cast<std::int32_t>(j), std::max(loss, tree_.diag()[static_cast<std::size_t>(s) + j] / p));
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
  std::ptrdiff_t last = Sweep(f, s, S, m, loss), first = 0;
  if (last == -2) return false;
  tree_.ChildRange(f, s, first, last);
  Level& L = levels_[static_cast<std::size_t>(f)];
  for (std::ptrdiff_t jj = first; jj <= last; ++jj) {
    const std::size_t j = static_cast<std::size_t>(jj);
    if (tree_.Upper(L.bound[j], L.loss[j]) < bar_) break;
    const double p = S[j * m + j];
    const double d = tree_.diag()[static_cast<std::size_t>(s) + j];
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
  std::ptrdiff_t first = 0, last = static_cast<std::ptrdiff_t>(y) - 1;
  t.ChildRange(k_ - 1, s, first, last);
  prefix_.push_back(0);
  for (std::size_t j = static_cast<std::size_t>(first); static_cast<std::ptrdiff_t>(j) <= last; ++j) {
    const double p = S[j * m + j];
    const double d = t.diag()[static_cast<std::size_t>(s) + j];
    if (!(p * t.maxLoss() >= d)) return false;
    const double rss = S[y * m + y] - S[j * m + y] * S[j * m + y] / p;
    const double leafLoss = std::max(loss, d / p);
    const double upper = t.Upper(rss, leafLoss);
    if (upper < bar_) continue;
    prefix_.back() = s + static_cast<std::int32_t>(j);
    if (t.heldOut()) {
      if (!factored) {
        const std::size_t lead = prefix_.size() - 1;
        FactorPrefix(prefix_.data(), lead);
        anchorOk_ = prefixOk_ && HeldRoots(prefix_.data(), lead, prefixWeights_.data(), S[y * m + y], loss, anchor_);
        factored = true;
      }
      if (AnchorUpper(rss, leafLoss) < bar_) continue;
      double low = kNoLower;
      const double up = std::min(upper, LeafUpper(prefix_, rss, leafLoss, low));
      if (up < bar_) continue;
      // A candidate between its two bounds: the exact scores at the end decide.
      candidates_.push_back(LeafEstimate{prefix_, low, (up - low) * (1.0 + 4.0 * kernels::kUnit)});
      if (!tree_.Count()) return false;
      Raise(low, prefix_);
      continue;
    }
    Leaf(prefix_, 1.0 - rss / t.yy(), t.Margin(leafLoss));
  }
  prefix_.pop_back();
  return true;
}

}  // namespace tarnix::superset
