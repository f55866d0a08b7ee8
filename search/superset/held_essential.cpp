#include "search/superset/held_essential.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "search/kernels/dense_solve.h"
#include "search/kernels/rounding.h"
#include "search/bounds/score_error_bounds.h"

namespace tarnix::superset {

void HeldLackingRoots(const plan::SearchPlan& plan, double T, double inflation, const std::vector<std::int32_t>& columns,
                      double useful, std::vector<double>& out) {
  const double inf = std::numeric_limits<double>::infinity();
  out.assign(columns.size(), inf);
  const std::size_t p = static_cast<std::size_t>(plan.n) + 1;  // the constant, the columns
  const std::size_t w = plan.gramStride, ty = p;
  if (plan.fitted <= 0 || plan.fitted >= plan.N || w != p + 1 || plan.fullGram.size() < w * w ||
      plan.fitGram.size() < w * w || !(T > 0.0) || !std::isfinite(T))
    return;
  const double* F = plan.fitGram.data();
  const double* A = plan.fullGram.data();
  const double m = static_cast<double>(plan.fitted), N = static_cast<double>(plan.N);
  const double u = kernels::kUnit;
  const double ybar = plan.scored.mean;
  const double gm = kernels::Gamma(m) / (1.0 - kernels::Gamma(m)), gN = kernels::Gamma(N) / (1.0 - kernels::Gamma(N));

  std::vector<double> K(p * p), eK(p * p), d(p), rootF(p), rootA(p);
  for (std::size_t i = 0; i < p; ++i) {
    const double f = F[i * w + i], a = A[i * w + i];
    if (!(f > 0.0) || !std::isfinite(f) || !(a > 0.0) || !std::isfinite(a)) return;
    d[i] = 1.0 / std::sqrt(f);
    rootF[i] = std::sqrt(f);
    rootA[i] = std::sqrt(a);
  }
  // λ = 2N/m, or where K is not positive definite there (few observations, held-out ones
  // unlike the fitted), 2c: K ≥ c·P_fit then.
  std::vector<std::size_t> all(p);
  for (std::size_t i = 0; i < p; ++i) all[i] = i;
  std::vector<double> R;
  double lambda = 0.0;
  for (double tried : {2.0 * N / m, 2.0 * inflation}) {
    if (!(tried > 0.0) || !std::isfinite(tried)) continue;
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j) K[i * p + j] = tried * F[i * w + j] - A[i * w + j];
    if (kernels::FactorSums(K, p, all, R)) {
      lambda = tried;
      break;
    }
  }
  if (!(lambda > 0.0)) return;
  const double h = 0.5 * lambda;
  // How far each entry of K̂ = fl(λ·F̂ − Â) can lie from the true λ·P_fit − P_all.
  double eKscaled = 0.0;
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      const double e = bounds::HeldDifferenceError(lambda, F[i * w + j], A[i * w + j], rootF[i] * rootF[j],
                                           rootA[i] * rootA[j], gm, gN) * kernels::kSlack;
      if (!std::isfinite(K[i * p + j]) || !std::isfinite(e)) return;
      eK[i * p + j] = e;
      const double es = e * d[i] * d[j];
      eKscaled += es * es;
    }
  eKscaled = std::sqrt(eKscaled) * kernels::kSlack * kernels::kSlack;

  // r̂₀ = (λ/2)·p̂_t − ȳ̂·Â·e₀ and ĝ = F̂·e₀: the bound's maximiser solves K·z = r₀ − μ·g.
  std::vector<double> r0(p), g(p), x0, xg, col;
  for (std::size_t i = 0; i < p; ++i) {
    r0[i] = h * F[i * w + ty] - ybar * A[i * w];
    g[i] = F[i * w];
  }
  x0 = r0;
  xg = g;
  kernels::SolveFactored(R, p, x0);
  kernels::SolveFactored(R, p, xg);
  const double st = F[ty];  // Σ_fit t
  const double es = gm * std::sqrt(m) * T * kernels::kSlack;
  const double ey = (kernels::Gamma(N + 1.0) * T / std::sqrt(N) + 2.0 * u * std::fabs(ybar)) * kernels::kSlack;
  const double c1 = N * ybar * ybar;
  double lmin = 0.0;  // λ_min(D·K·D) of the true K, found for the first column that needs it
  bool eigenTried = false;
  const double gp = kernels::Gamma(static_cast<double>(p)), gp2 = kernels::Gamma(static_cast<double>(p) + 2.0), g3 = kernels::Gamma(3.0);

  std::vector<double> z(p), r(p);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c] < 0 || columns[c] >= plan.n) continue;
    const std::size_t q = static_cast<std::size_t>(columns[c]) + 1;
    // K_JJ⁻¹ (J: all but q) from K⁻¹: y_J − (y_q / (K⁻¹)_qq)·(K⁻¹)_Jq for any y = K⁻¹·b.
    col.assign(p, 0.0);
    col[q] = 1.0;
    kernels::SolveFactored(R, p, col);
    if (!(col[q] > 0.0)) continue;
    const double a0 = x0[q] / col[q], ag = xg[q] / col[q];
    double gz0 = 0.0, gzg = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
      if (i == q) continue;
      gz0 += g[i] * (x0[i] - a0 * col[i]);
      gzg += g[i] * (xg[i] - ag * col[i]);
    }
    const double mu = gzg > 0.0 ? (gz0 - st) / gzg : 0.0;
    double estimate = c1 + 2.0 * mu * st;
    for (std::size_t i = 0; i < p; ++i) {
      if (i == q) {
        z[i] = r[i] = 0.0;
        continue;
      }
      z[i] = (x0[i] - a0 * col[i]) - mu * (xg[i] - ag * col[i]);
      r[i] = r0[i] - mu * g[i];
      estimate += r[i] * z[i];
    }
    if (!std::isfinite(estimate) || !(std::sqrt(std::max(0.0, estimate)) < useful)) continue;
    if (!eigenTried) {
      eigenTried = true;
      lmin = bounds::SmallestEigenvalueBound(K, d, p) - eKscaled;
    }
    if (!(lmin > 0.0)) return;
    // V = 2r̂ᵀẑ − ẑᵀK̂ẑ and its rounding; the bounds of r − r̂ (the sums' errors through the
    // constants h, ȳ̂, μ and three roundings), of (K − K̂)·ẑ, and of ρ = K·ẑ − r.
    double V = 0.0, absV = 0.0, errV = 0.0, lin = 0.0, quad = 0.0, rr = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
      if (i == q) continue;
      double t = 0.0, absKz = 0.0, eKz = 0.0;
      const double* Ki = &K[i * p];
      const double* eKi = &eK[i * p];
      for (std::size_t j = 0; j < p; ++j) {
        t += Ki[j] * z[j];
        absKz += std::fabs(Ki[j]) * std::fabs(z[j]);
        eKz += eKi[j] * std::fabs(z[j]);
      }
      const double ep = gm * rootF[i] * T, ea = gN * std::sqrt(N) * rootA[i], eg = gm * std::sqrt(m) * rootF[i];
      const double er = (h * ep + std::fabs(ybar) * ea + std::fabs(mu) * eg +
                         g3 * (std::fabs(h * F[i * w + ty]) + std::fabs(ybar * A[i * w]) + std::fabs(mu * g[i]))) * kernels::kSlack;
      const double az = std::fabs(z[i]);
      V += z[i] * (2.0 * r[i] - t);
      absV += az * (2.0 * std::fabs(r[i]) + std::fabs(t));
      const double kap = gp * absKz;
      errV += az * kap;
      lin += az * er;
      quad += az * eKz;
      const double rho = std::fabs(t - r[i]) * (1.0 + 2.0 * u) + kap + eKz + er;
      rr += (d[i] * rho) * (d[i] * rho);
    }
    const double c2 = 2.0 * mu * st;
    const double errors = (errV + gp2 * absV + 2.0 * std::fabs(mu) * es + 2.0 * lin + quad + rr * kernels::kSlack / lmin) * kernels::kSlack;
    const double B = c1 + c2 + V + errors + 4.0 * u * (std::fabs(c1) + std::fabs(c2) + std::fabs(V) + errors);
    if (!std::isfinite(B)) continue;
    out[c] = (std::sqrt(std::max(0.0, B)) * (1.0 + 2.0 * u) + std::sqrt(N) * ey * kernels::kSlack) * (1.0 + 2.0 * u);
  }
}

}  // namespace tarnix::superset
