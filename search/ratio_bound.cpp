// The bound, with u = 2⁻⁵³ and γ(n) = n·u / (1 − n·u) (the standard bounds of rounded
// sums and products):
//
//   e_t = v · z_t with v = (w₀ − mean, w₁ … w_k), the exact residual of observation t.
//   The computed forecast is off by at most γ(k + 1)·a_t, a_t = |w| · |z_t|, and the
//   computed difference f − mean by a factor (1 + u) more; the sum of the N rounded
//   squares in order exceeds the exact sum by at most a factor 1 + γ(N). So
//     SSR ≤ (1 + γ(N))·(1 + u)²·(‖e‖ + γ(k + 1)·‖a‖)²           (Minkowski)
//   with ‖e‖² = vᵀ G v and ‖a‖² = |w|ᵀ A |w|, G and A the Gram sums of z and |z|. Those
//   are themselves rounded sums: |G̃ − G| ≤ γ(N)·A, and evaluating a quadratic form of M
//   = (k + 1)² terms errs by at most γ(M + 1) times the same form over |v| and A. So
//     ‖e‖² ≤ Q̃ + 2·(γ(N) + γ(M + 1))·P̃,  Q̃ = vᵀ G̃ v,  P̃ = |v|ᵀ Ã |v|   (computed),
//     ‖a‖² ≤ 2·|w|ᵀ Ã |w|,
//   and the rounding of w₀ − mean adds at most 2u·|v₀|·√N to ‖e‖. The final value gets a
//   relative margin far above the few roundings of this routine, and an absolute one for
//   values so small that their products underflow.
#include "search/ratio_bound.h"

#include <cmath>
#include <limits>

namespace tarnix {

namespace {

constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2⁻⁵³

double Gamma(double n) { return n * kUnit / (1.0 - n * kUnit); }

}  // namespace

double RatioSumUpperBound(const RatioBoundSums& sums, const std::size_t* index, const double* weights, int k) {
  constexpr int kMaxTerms = 64;
  double v[kMaxTerms];
  if (k + 1 > kMaxTerms) return std::numeric_limits<double>::infinity();
  for (int i = 0; i <= k; ++i) v[i] = weights[i];
  v[0] = weights[0] - sums.mean;
  double q = 0.0, p = 0.0, pw = 0.0;
  for (int i = 0; i <= k; ++i) {
    const double* g = sums.gram + index[i] * sums.stride;
    const double* a = sums.absGram + index[i] * sums.stride;
    double qi = 0.0, pi = 0.0, pwi = 0.0;
    for (int j = 0; j <= k; ++j) {
      qi += g[index[j]] * v[j];
      pi += a[index[j]] * std::fabs(v[j]);
      pwi += a[index[j]] * std::fabs(weights[j]);
    }
    q += v[i] * qi;
    p += std::fabs(v[i]) * pi;
    pw += std::fabs(weights[i]) * pwi;
  }
  const double N = static_cast<double>(sums.N);
  // M bounds the roundings of each term of the quadratic forms as evaluated here.
  const double M = 2.0 * static_cast<double>((k + 1) * (k + 1)) + 8.0;
  const double e2 = q + 2.0 * (Gamma(N) + Gamma(M + 1.0)) * p;
  const double e = std::sqrt(e2 > 0.0 ? e2 : 0.0) + 2.0 * kUnit * std::fabs(v[0]) * std::sqrt(N);
  const double a = Gamma(k + 1.0) * std::sqrt(2.0 * pw);
  const double r = e + a;
  const double bound = (1.0 + Gamma(N)) * (1.0 + 4.0 * kUnit) * r * r;
  return bound * (1.0 + 1e-12) + (N + M) * 1e-290;
}

}  // namespace tarnix
