// Planes below the sum of absolute errors, with their rounding accounted for; the margin's
// steps 1 to 7 are docs/search/error-planes.md.
#include "search/scoring/error_planes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "search/kernels/rounding.h"
#include "search/search_members.h"

namespace tarnix::scoring {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
// Planes that a thread forms before the budget applies.
constexpr double kFreePlanes = 2.0;
constexpr double kPlaneShare = 0.125;

double PlaneWork(const plan::SearchPlan& plan) {
  return static_cast<double>(plan.scored.count) * (plan.n + plan.k + 3.0);
}

}  // namespace

// m + a of steps 4 and 5, or +inf.
double ErrorPlanes::Margin(const plan::SearchPlan& plan, const std::size_t* index, const double* weights,
                           std::size_t stride) const {
  const double N = plan.scored.count;
  double r = plan.targetAbsSum + N * std::fabs(weights[0]);
  for (int p = 1; p <= plan.k; ++p)
    r = r + plan.columnAbsSum[index[p] - 1] * std::fabs(weights[static_cast<std::size_t>(p) * stride]);
  const double e = 2.0 * (N + 2.0 * plan.k + 8.0) * kernels::kUnit;
  const double a = (N + 1.0) * (plan.k + 1.0) * DBL_MIN;
  const double m = e * r + a;
  return std::isfinite(m) ? m : std::numeric_limits<double>::infinity();
}

// V of step 6 for one plane, or −inf.
double ErrorPlanes::Evaluate(const plan::SearchPlan& plan, std::size_t plane, const std::size_t* index,
                             const double* weights, std::size_t stride, double margin) const {
  const double* c = columns_.data() + plane * (static_cast<std::size_t>(plan.n) + 1);
  double l = targets_[plane];
  for (int p = 0; p <= plan.k; ++p) l = l - c[index[p]] * weights[static_cast<std::size_t>(p) * stride];
  const double shrink = 1.0 - 2.0 * (plan.scored.count + 2.0) * kernels::kUnit;
  const double v = (l - margin) * shrink;
  return std::isfinite(v) && v > 0.0 ? v : kNone;
}

double ErrorPlanes::LowerBound(const plan::SearchPlan& plan, const std::size_t* index, const double* weights,
                               std::size_t stride) const {
  const double margin = Margin(plan, index, weights, stride);
  double best = kNone;
  if (!std::isfinite(margin)) return best;
  for (std::size_t q = 0; q < size(); ++q) best = std::max(best, Evaluate(plan, q, index, weights, stride, margin));
  return best;
}

bool ErrorPlanes::Prunes(const plan::SearchPlan& plan, const std::size_t* index, const double* weights, std::size_t stride,
                         double best) {
  if (size() == 0) return false;
  ++counts_.tried;
  const double margin = Margin(plan, index, weights, stride);
  if (!std::isfinite(margin)) return false;
  const bool mean = plan.mode == kScoreMeanAbsoluteError;
  const double N = plan.scored.count;
  for (std::size_t i = 0; i < size(); ++i) {
    // The plane that proved the last bound first, then the others in turn.
    const std::size_t q = i == 0 ? lastPruner_ : (i <= lastPruner_ ? i - 1 : i);
    const double v = Evaluate(plan, q, index, weights, stride, margin);
    if (v == kNone || !((mean ? v / N : v) >= best)) continue;
    lastPruner_ = q;
    stamps_[q] = ++clock_;
    ++counts_.pruned;
    return true;
  }
  return false;
}

bool ErrorPlanes::WantsPlane(const plan::SearchPlan& plan) const {
  const double cost = PlaneWork(plan);
  return planeWork_ + cost <= kPlaneShare * passWork_ + kFreePlanes * cost;
}

void ErrorPlanes::CountPass(const plan::SearchPlan& plan, double laneObservations) {
  passWork_ += laneObservations * (plan.k + 2.0);
}

void ErrorPlanes::Add(const plan::SearchPlan& plan, const std::size_t* index, const double* weights, std::size_t stride) {
  const std::size_t width = static_cast<std::size_t>(plan.n) + 1;
  const kernels::ScoreRows& rows = plan.scored;
  planeWork_ += PlaneWork(plan);
  // Σ s_i·(1, x_i) and Σ s_i·t_i, s_i the sign of the lane's residual (any s with |s_i| ≤ 1
  // gives a sound plane, so the forecasts need not be the exact ones).
  signs_.assign(width, 0.0);
  double t = 0.0;
  for (std::int32_t i = 0; i < rows.count; ++i) {
    const double* row = rows.values + static_cast<std::size_t>(i) * rows.stride;
    double f = weights[0];
    for (int p = 1; p <= plan.k; ++p) f = row[index[p] - 1] * weights[static_cast<std::size_t>(p) * stride] + f;
    const double target = rows.targets[i];
    if (target > f) {
      t = t + target;
      signs_[0] = signs_[0] + 1.0;
      for (std::size_t j = 1; j < width; ++j) signs_[j] = signs_[j] + row[j - 1];
    } else if (target < f) {
      t = t - target;
      signs_[0] = signs_[0] - 1.0;
      for (std::size_t j = 1; j < width; ++j) signs_[j] = signs_[j] - row[j - 1];
    }
  }
  if (!std::isfinite(t) || !std::all_of(signs_.begin(), signs_.end(), [](double v) { return std::isfinite(v); }))
    return;
  std::size_t at = size();
  if (at == kMostPlanes) {
    at = static_cast<std::size_t>(std::min_element(stamps_.begin(), stamps_.end()) - stamps_.begin());
    targets_[at] = t;
    std::copy(signs_.begin(), signs_.end(), columns_.begin() + static_cast<std::ptrdiff_t>(at * width));
  } else {
    targets_.push_back(t);
    columns_.insert(columns_.end(), signs_.begin(), signs_.end());
    stamps_.push_back(0);
  }
  stamps_[at] = ++clock_;
  lastPruner_ = at;
  ++counts_.added;
}

}  // namespace tarnix::scoring
