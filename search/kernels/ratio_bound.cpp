// The bound of the regression sum of squares from the Gram sums; the argument, with its
// terms for rounding and underflow, is docs/search/ratio-bound.md.
#include "search/kernels/ratio_bound.h"

#include <cmath>
#include <limits>

#include "search/kernels/lane_pair.h"
#include "search/kernels/rounding.h"

namespace tarnix::kernels {

namespace {

// Roundings between the computed sums of one lane and its bound (counted in the note).
constexpr double kBoundRoundings = 64.0;

}  // namespace

void RatioBoundTerms(RatioBoundSums& sums, int k) {
  const double N = static_cast<double>(sums.N), kd = static_cast<double>(k);
  // Roundings per term of the quadratic form as evaluated below, and of the norms.
  const double M = 2.0 * (kd + 1.0) + 8.0;
  sums.k = k;
  sums.normSlack = 1.0 + 4.0 * Gamma(N) + 4.0 * Gamma(M);
  sums.squareShare = 2.0 * (Gamma(N) + Gamma(M)) * sums.normSlack;
  sums.forecastShare = Gamma(kd + 1.0) * sums.normSlack;
  sums.meanShare = 2.0 * kUnit * std::sqrt(N);
  // Underflow (note, step 5): each column norm may lie √(N·2⁻¹⁰⁷⁴) above its computed
  // square root, each Gram entry N·2⁻¹⁰⁷⁴ away from its bound, each product of the form and
  // of the pass 2⁻¹⁰⁷⁴ away.
  sums.rootTiny = std::sqrt(N * kTiny) * 2.0;
  sums.gramTiny = 3.0 * N * kTiny;
  sums.productsTiny = 2.0 * (kd + 1.0) * kTiny;
  sums.passTiny = 2.0 * (kd + 1.0) * kTiny * std::sqrt(N) + 8.0 * kTiny;
  sums.growth = (1.0 + Gamma(N)) * (1.0 + 4.0 * kUnit) * (1.0 + Gamma(kBoundRoundings));
  sums.tail = (2.0 * N + 8.0) * kTiny;
}

void RatioSumUpperBounds(const RatioBoundSums& sums, const std::size_t* indexA, const std::size_t* indexB,
                         const double* weights, std::size_t weightStride, int k, double* bounds) {
  using lanes::Pair;
  constexpr int kMaxTerms = 64;
  if (k + 1 > kMaxTerms) {
    bounds[0] = bounds[1] = std::numeric_limits<double>::infinity();
    return;
  }
  Pair w[kMaxTerms], v[kMaxTerms];
  for (int i = 0; i <= k; ++i) v[i] = w[i] = lanes::Load(weights + static_cast<std::size_t>(i) * weightStride);
  v[0] = w[0] - lanes::Broadcast(sums.mean);
  Pair q = lanes::Zero(), s = lanes::Zero(), sw = lanes::Zero(), sv = lanes::Zero();
  for (int i = 0; i <= k; ++i) {
    const double* ga = sums.gram + indexA[i] * sums.stride;
    const double* gb = sums.gram + indexB[i] * sums.stride;
    Pair qi = lanes::Zero();
    for (int j = 0; j <= k; ++j) qi = qi + lanes::Make(ga[indexA[j]], gb[indexB[j]]) * v[j];
    q = q + v[i] * qi;
    const Pair norm = lanes::Make(sums.norms[indexA[i]], sums.norms[indexB[i]]);
    const Pair av = lanes::Abs(v[i]);
    s = s + av * norm;
    sw = sw + lanes::Abs(w[i]) * norm;
    sv = sv + av;
  }
  RatioBoundSums own;
  const RatioBoundSums* t = &sums;
  if (sums.k != k) {
    own = sums;
    RatioBoundTerms(own, k);
    t = &own;
  }
  // Both lanes at once. V = Σ|v_i|; Σ|w_i| ≤ V + |w₀| (they differ in the intercept only).
  using lanes::Broadcast;
  const Pair tinyRoot = Broadcast(t->rootTiny), tinyProducts = Broadcast(t->productsTiny);
  const Pair S = s + tinyRoot * sv + tinyProducts;
  const Pair e2 = q + Broadcast(t->squareShare) * S * S + Broadcast(t->gramTiny) * sv * sv +
                  tinyProducts * (sv + Broadcast(1.0)) + Broadcast(8.0 * kTiny);
  const Pair e = lanes::Sqrt(lanes::KeepWhere(lanes::GreaterThanZeroMask(e2), e2)) +
                 Broadcast(t->meanShare) * lanes::Abs(v[0]);
  const Pair wAbs = sv + lanes::Abs(w[0]);
  const Pair a = Broadcast(t->forecastShare) * (sw + tinyRoot * wAbs + tinyProducts) + Broadcast(t->passTiny);
  const Pair r = e + a;
  lanes::Store(bounds, Broadcast(t->growth) * r * r + Broadcast(t->tail));
}

}  // namespace tarnix::kernels
