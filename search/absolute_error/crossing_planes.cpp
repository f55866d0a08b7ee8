// Planes with their crossings; the rounding: docs/search/absolute-error-walk.md,
// "Crossings" (steps C1 to C5).
#include "search/absolute_error/crossing_planes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include "search/kernels/rounding.h"
#include "search/search_members.h"

namespace tarnix::absolute_error {

namespace {
constexpr double kNone = -std::numeric_limits<double>::infinity();
// Planes whose crossings a selection's bound takes, largest plane first.
constexpr std::size_t kCrossingTries = 2;
}  // namespace

void CrossingPlanes::Add(const std::vector<double>& v) {
  const kernels::ScoreRows& rows = plan_.scored;
  const std::size_t N = static_cast<std::size_t>(rows.count), width = static_cast<std::size_t>(plan_.n) + 1;
  if (v.size() != N || !std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); })) return;
  std::vector<double> sums(width, 0.0);
  double t = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    const double* row = rows.values + i * rows.stride;
    if (v[i] > 0.0) {
      t = t + rows.targets[i];
      sums[0] = sums[0] + 1.0;
      for (std::size_t j = 1; j < width; ++j) sums[j] = sums[j] + row[j - 1];
    } else if (v[i] < 0.0) {
      t = t - rows.targets[i];
      sums[0] = sums[0] - 1.0;
      for (std::size_t j = 1; j < width; ++j) sums[j] = sums[j] - row[j - 1];
    }
  }
  if (!std::isfinite(t) || !std::all_of(sums.begin(), sums.end(), [](double x) { return std::isfinite(x); })) return;
  perPlane_ = std::min(kCrossings, N);
  std::vector<std::int32_t> order(N);
  std::iota(order.begin(), order.end(), 0);
  auto closer = [&v](std::int32_t a, std::int32_t b) {
    const double fa = std::fabs(v[static_cast<std::size_t>(a)]), fb = std::fabs(v[static_cast<std::size_t>(b)]);
    return fa < fb || (fa == fb && a < b);
  };
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(perPlane_ - 1), order.end(), closer);
  order.resize(perPlane_);
  std::sort(order.begin(), order.end());
  targets_.push_back(t);
  columns_.insert(columns_.end(), sums.begin(), sums.end());
  for (std::int32_t i : order) {
    crossings_.push_back(i);
    const double x = v[static_cast<std::size_t>(i)];
    signs_.push_back(static_cast<signed char>(x > 0.0 ? 1 : (x < 0.0 ? -1 : 0)));
  }
}

double CrossingPlanes::LowerBound(const std::size_t* index, const double* weights, std::size_t stride, double stop,
                                  std::size_t tries, std::vector<double>& work) const {
  const std::size_t q = count();
  if (q == 0) return kNone;
  const kernels::ScoreRows& rows = plan_.scored;
  const double N = rows.count, k = plan_.k;
  const std::size_t order = static_cast<std::size_t>(plan_.k) + 1;
  // C2: the margin, R̂ as error-planes.md, step 4, with room for the crossings' forecasts.
  double r = plan_.targetAbsSum + N * std::fabs(weights[0]);
  for (std::size_t p = 1; p < order; ++p) r = r + plan_.columnAbsSum[index[p] - 1] * std::fabs(weights[p * stride]);
  const double e = 2.0 * (N + 4.0 * k + 12.0) * kernels::kUnit;
  const double a = 2.0 * (N + 1.0) * (k + 1.0) * DBL_MIN;
  const double m = e * r + a;
  if (!std::isfinite(m)) return kNone;
  // C1: each plane's L̂ = fl(T̂ − Ĉ_0·w_0 − …), step by step.
  work.resize(q);
  for (std::size_t pl = 0; pl < q; ++pl) {
    const double* c = columns_.data() + pl * (static_cast<std::size_t>(plan_.n) + 1);
    double l = targets_[pl];
    for (std::size_t p = 0; p < order; ++p) l = l - c[index[p]] * weights[p * stride];
    work[pl] = l;
  }
  const double kappa = 1.0 - (static_cast<double>(perPlane_) + 4.0) * kernels::kUnit;
  const double shrink = 1.0 - 2.0 * (N + 2.0) * kernels::kUnit;
  double best = kNone;
  for (std::size_t tried = 0; tried < tries; ++tried) {
    const std::size_t pl = static_cast<std::size_t>(std::max_element(work.begin(), work.end()) - work.begin());
    const double x = work[pl] - m;
    work[pl] = kNone;
    // C4: only a plane whose own bound is not negative.
    if (!(x >= 0.0)) break;
    // C3: the shortfall at the plane's crossings, from the selection's residual there.
    const std::int32_t* at = crossings_.data() + pl * perPlane_;
    const signed char* sg = signs_.data() + pl * perPlane_;
    double sum = 0.0;
    for (std::size_t c = 0; c < perPlane_; ++c) {
      const std::size_t i = static_cast<std::size_t>(at[c]);
      const double* row = rows.values + i * rows.stride;
      double f = weights[0];
      for (std::size_t p = 1; p < order; ++p) f = row[index[p] - 1] * weights[p * stride] + f;
      const double rho = rows.targets[i] - f;
      if (sg[c] > 0) {
        if (rho < 0.0) sum = sum - 2.0 * rho;
      } else if (sg[c] < 0) {
        if (rho > 0.0) sum = sum + 2.0 * rho;
      } else {
        sum = sum + std::fabs(rho);
      }
    }
    // C4, C5: D̂ = fl(x + fl(Ĉ·κ)), V = fl(D̂·c).
    const double v = (x + sum * kappa) * shrink;
    if (std::isfinite(v) && v > best) best = v;
    if (best > stop) break;
  }
  return best > 0.0 ? best : kNone;
}

void CrossingCheck::Check(const std::vector<std::int32_t>& leading, const std::int32_t* lasts, std::size_t count,
                          double best, unsigned char* above) {
  std::fill(above, above + count, static_cast<unsigned char>(0));
  const int k = plan_.k;
  if (count == 0 || planes_.count() == 0 || !(best > 0.0) || !std::isfinite(best) ||
      leading.size() + 1 != static_cast<std::size_t>(k))
    return;
  // The selections as lane pairs sharing the leading columns: two whose last columns are
  // next to one another share a pair, as the windows pair them.
  pairs_.clear();
  for (std::size_t a = 0; a < count;) {
    const bool two = a + 1 < count && lasts[a + 1] == lasts[a] + 1;
    pairs_.push_back(plan::LanePair{0, k >= 2 ? leading.back() : -1, lasts[a], two ? 2 : 1, a});
    a += two ? 2 : 1;
  }
  prefix_.assign(leading.begin(), leading.begin() + std::max(k - 2, 0));
  prefix_.push_back(0);  // never read; keeps data() valid when k < 3
  // The exact route's weights, by the same solve as its score (scoring::ScoreSelection,
  // scoring::ScoreItem: each lane's weights do not depend on the others).
  scoring::SolvePairs(plan_, prefix_.data(), pairs_.data(), static_cast<int>(pairs_.size()), scratch_);
  const std::size_t stride = 2 * pairs_.size();
  const bool mean = plan_.mode == kScoreMeanAbsoluteError;
  const double N = plan_.scored.count;
  const double stop = mean ? best * N : best;
  index_.resize(static_cast<std::size_t>(k) + 1);
  index_[0] = 0;
  for (std::size_t p = 0; p + 1 < static_cast<std::size_t>(k); ++p) index_[p + 1] = static_cast<std::size_t>(leading[p]) + 1;
  for (std::size_t q = 0; q < pairs_.size(); ++q) {
    for (std::size_t l = 0; l < static_cast<std::size_t>(pairs_[q].lanes); ++l) {
      const std::size_t lane = 2 * q + l;
      if (!scratch_.usable[lane]) continue;
      const std::size_t slot = pairs_[q].out + l;
      index_[static_cast<std::size_t>(k)] = static_cast<std::size_t>(lasts[slot]) + 1;
      const double* w = scratch_.weights.data() + lane;
      // Finite forecasts, as for the partial exits (error-planes.md, step 1).
      double reach = std::fabs(w[0]);
      for (std::size_t p = 1; p < index_.size(); ++p) reach += std::fabs(w[p * stride]) * plan_.columnMax[index_[p] - 1];
      if (!(reach < plan::kForecastLimit)) continue;
      const double v = planes_.LowerBound(index_.data(), w, stride, stop, kCrossingTries, work_);
      // C5: the score is S (mode 3) or fl(S/N) (mode 1), S ≥ V > 0.
      if (v > 0.0 && (mean ? v / N > best : v > best)) {
        above[slot] = 1;
        ++passed_;
      }
    }
  }
}

}  // namespace tarnix::absolute_error
