// Proven error bounds of the fit ratios, for every selection of k columns at once. The
// argument (parts A to D) and its constants: docs/search/score-error-bounds.md.
#include "search/bounds/score_error_bounds.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/regression.h"
#include "search/kernels/rounding.h"

namespace tarnix::bounds {

namespace {

// Relative terms above this make the bounds too wide to prune by (each need only be below 1
// for the argument).
constexpr double kFirstOrder = 1e-3;
// The same for τ₁, the exact route's distance from the true fit over √SST: the walks of
// the absolute errors still decide at 2.7·10⁻³ (best 12 of 16 with a quarter held out, on
// Gaussian noise), where the fit ratio's walk, whose margin is about 2τ₁, gives the table
// up by its own limit (docs/search/absolute-error-walk.md, "Large selections held out").
constexpr double kLargestRouteShare = 1e-2;
// The smallest SST the bounds are taken for.
constexpr double kSmallestSum = 0x1p-900;

// Cholesky of the p × p matrix h (row-major, upper triangle read); false unless every
// pivot is above zero. With `from` > 0, r already holds the factor's columns before it, as
// this function computed them from a matrix whose columns before `from` are h's (they read
// nothing else), and only the columns from `from` on are computed.
bool Cholesky(const std::vector<double>& h, std::size_t p, std::vector<double>& r, std::size_t from = 0) {
  if (from == 0) r.assign(p * p, 0.0);
  for (std::size_t j = from; j < p; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      double s = h[i * p + j];
      for (std::size_t q = 0; q < i; ++q) s -= r[q * p + i] * r[q * p + j];
      r[i * p + j] = s / r[i * p + i];
    }
    double d = h[j * p + j];
    for (std::size_t q = 0; q < j; ++q) d -= r[q * p + j] * r[q * p + j];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    r[j * p + j] = std::sqrt(d);
  }
  return true;
}

// Above this bound of the exact route's error from λ_r alone, the determinants are bounded
// more closely (LastPivotBounds, p + 1 Cholesky factorizations): a threshold of what pays,
// no part of the argument (both bounds hold).
constexpr double kCloserRouteAbove = 1e-9;

}  // namespace

std::vector<double> LastPivotBounds(const std::vector<double>& m, const std::vector<double>& scale, std::size_t p) {
  std::vector<double> out(p, 0.0), x(p * p), h, r, base, work, z(p);
  double frob = 0.0, trace = 0.0;
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      const double v = scale[i] * m[i * p + j] * scale[j];
      if (!std::isfinite(v)) return out;
      x[i * p + j] = v;
      frob += v * v;
    }
  for (std::size_t i = 0; i < p; ++i) trace += std::fabs(x[i * p + i]);
  frob = std::sqrt(frob) * kernels::kSlack;
  trace *= kernels::kSlack;
  // Part A's error term for every H = fl(x − diag(τ)) with shifts τ ≥ 0 (so tr H ≤ tr x):
  // once H is factored, X − diag(τ) ⪰ −err·I.
  const double g = kernels::Gamma(static_cast<double>(p) + 1.0);
  const double err = ((g / (1.0 - g) + kernels::kUnit) * trace + kernels::Gamma(2) / (1.0 - kernels::Gamma(2)) * frob) *
                     kernels::kSlack;
  if (!std::isfinite(err) || !Cholesky(x, p, r)) return out;
  // Every shift err, and one of them larger: the columns before that one are the same.
  h = x;
  for (std::size_t j = 0; j < p; ++j) h[j * p + j] = x[j * p + j] - err;
  if (!Cholesky(h, p, base)) return out;
  for (std::size_t i = 0; i < p; ++i) {
    // Where to look: c_i from x's factor, (X⁻¹)_ii = ‖R⁻ᵀ·e_i‖². Only whether the shifted
    // factorization succeeds matters to the bound.
    double squares = 0.0;
    for (std::size_t q = i; q < p; ++q) {
      double a = q == i ? 1.0 : 0.0;
      for (std::size_t l = i; l < q; ++l) a -= r[l * p + q] * z[l];
      z[q] = a / r[q * p + q];
      squares += z[q] * z[q];
    }
    const double estimate = 1.0 / squares;
    for (double share : {0.999, 0.99, 0.9, 0.5}) {
      // H = fl(x − diag(τ)), τ_j = err but τ_i = fl(err + t): once factored, X ⪰ diag(τ) −
      // err·I = (τ_i − err)·e_i·e_iᵀ, so c_i ≥ τ_i − err (its rounding covered by kSlack).
      const double tau = err + estimate * share;
      if (!(tau > err) || !std::isfinite(tau)) break;
      h[i * p + i] = x[i * p + i] - tau;
      work = base;
      if (Cholesky(h, p, work, i)) {
        out[i] = (tau - err) / kernels::kSlack;
        break;
      }
    }
    h[i * p + i] = x[i * p + i] - err;
  }
  return out;
}

double PermanentBound(const std::vector<double>& a, std::size_t p, int order) {
  if (order <= 0) return 1.0;
  // Each row's `order` − 1 largest off-diagonal entries, largest first; the largest
  // diagonal entry.
  std::vector<std::vector<double>> offs(p);
  double diagonal = 0.0;
  const std::size_t kept = std::min(static_cast<std::size_t>(order - 1), p == 0 ? 0 : p - 1);
  for (std::size_t i = 0; i < p; ++i) {
    diagonal = std::max(diagonal, a[i * p + i]);
    std::vector<double>& off = offs[i];
    off.reserve(p);
    for (std::size_t j = 0; j < p; ++j)
      if (j != i) off.push_back(a[i * p + j]);
    std::partial_sort(off.begin(), off.begin() + static_cast<std::ptrdiff_t>(kept), off.end(), std::greater<double>());
  }
  // ρ_i(j): the j − 1 largest off-diagonal entries of row i, added.
  auto rowSums = [&](int j, std::vector<double>& out) {
    out.assign(p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t q = 0; q + 1 < static_cast<std::size_t>(j) && q < offs[i].size(); ++q) out[i] += offs[i][q];
    std::sort(out.begin(), out.end(), std::greater<double>());
  };
  std::vector<double> rho;
  // By rows: per(A_F) ≤ Π_{i∈F} (row sum of A_F) ≤ the product of the `order` largest
  // (diagonal + ρ_i(order)); and order!·(the largest entry)^order.
  rowSums(order, rho);
  double largest = diagonal;
  for (const auto& off : offs)
    for (double v : off) largest = std::max(largest, v);
  double byRows = 1.0, factorial = 1.0;
  for (int q = 1; q <= order; ++q) {
    byRows *= diagonal + rho[static_cast<std::size_t>(q - 1)];
    factorial *= q * largest;
  }
  // By fixed points: per(A_F) = Σ_{S⊆F} Π_{i∈F∖S} A_ii · per(E_S), E_S the off-diagonal part
  // on S; per(E_S) ≤ Π_{i∈S} ρ_i(|S|) ≤ B(|S|), the product of the |S| largest ρ_i(|S|); no
  // permutation moves exactly one index. So per ≤ Σ_{j≠1} C(order, j)·diagonal^(order−j)·B(j).
  double byFixedPoints = 0.0;
  for (int j = 0; j <= order; ++j) {
    if (j == 1) continue;
    double term = 1.0;
    if (j > 1) {
      rowSums(j, rho);
      for (int q = 0; q < j; ++q) term *= rho[static_cast<std::size_t>(q)];
    }
    for (int q = j; q < order; ++q) term *= diagonal;
    for (int q = 1; q <= j; ++q) term = term * (order - j + q) / q;  // × C(order, j)
    byFixedPoints += term;
  }
  return std::min({byRows, factorial, byFixedPoints}) * kernels::kSlack;
}

double SmallestEigenvalueBound(const std::vector<double>& m, const std::vector<double>& scale, std::size_t p) {
  std::vector<double> x(p * p), h, r;
  double frob = 0.0;
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      const double v = scale[i] * m[i * p + j] * scale[j];
      if (!std::isfinite(v)) return 0.0;
      x[i * p + j] = v;
      frob += v * v;
    }
  frob = std::sqrt(frob) * kernels::kSlack;
  const double g = kernels::Gamma(static_cast<double>(p) + 1.0);
  auto tryShift = [&](double t) -> double {
    h = x;
    for (std::size_t i = 0; i < p; ++i) h[i * p + i] = x[i * p + i] - t;
    if (!Cholesky(h, p, r)) return 0.0;
    double trace = 0.0;
    for (std::size_t i = 0; i < p; ++i) trace += h[i * p + i];
    trace *= kernels::kSlack;
    const double err = (g / (1.0 - g) + kernels::kUnit) * trace + kernels::Gamma(2) / (1.0 - kernels::Gamma(2)) * frob;
    return t - err * kernels::kSlack;
  };
  // Where to shift: an estimate of the smallest eigenvalue from above, by inverse iteration
  // and the Rayleigh quotient. Only whether the shifted factorization succeeds matters to
  // the bound; a shift that fails is lowered by a fifth.
  if (!Cholesky(x, p, r)) return 0.0;
  // A start with a share of every eigenvector, as a vector of equal entries may not have.
  std::vector<double> v(p), z(p);
  for (std::size_t i = 0; i < p; ++i) v[i] = 1.0 + std::fmod(0.6180339887 * static_cast<double>(i + 1), 1.0);
  for (int it = 0; it < 6; ++it) {
    for (std::size_t i = 0; i < p; ++i) {  // Rᵀ·z = v
      double a = v[i];
      for (std::size_t q = 0; q < i; ++q) a -= r[q * p + i] * z[q];
      z[i] = a / r[i * p + i];
    }
    for (std::size_t i = p; i-- > 0;) {  // R·z = z
      double a = z[i];
      for (std::size_t q = i + 1; q < p; ++q) a -= r[i * p + q] * z[q];
      z[i] = a / r[i * p + i];
    }
    double norm = 0.0;
    for (double c : z) norm += c * c;
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm)) return 0.0;
    for (std::size_t i = 0; i < p; ++i) v[i] = z[i] / norm;
  }
  double rayleigh = 0.0;
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j) rayleigh += v[i] * x[i * p + j] * v[j];
  // Below the error term at no shift no bound can come out above zero.
  double traceX = 0.0;
  for (std::size_t i = 0; i < p; ++i) traceX += std::fabs(x[i * p + i]);
  const double floor = ((g / (1.0 - g) + kernels::kUnit) * traceX + kernels::Gamma(2) / (1.0 - kernels::Gamma(2)) * frob) / kernels::kSlack;
  double hi = rayleigh;
  for (double t = 0.99 * rayleigh; t > floor; t *= 0.8) {
    double best = tryShift(t);
    if (!(best > 0.0)) {
      hi = t;
      continue;
    }
    // Within 1 % of the estimate from above the bound is as good as it gets; otherwise
    // between the shift that factors and the last that did not.
    for (int step = 0; hi < rayleigh && step < 4; ++step) {
      const double mid = 0.5 * (t + hi);
      const double bound = tryShift(mid);
      if (bound > 0.0) {
        t = mid;
        best = std::max(best, bound);
      } else {
        hi = mid;
      }
    }
    return best;
  }
  return 0.0;
}

ScoreErrorBounds BoundScoreErrors(const plan::SearchPlan& plan, const std::vector<double>& centred,
                                  double heldInflation) {
  ScoreErrorBounds out;
  if (!(heldInflation >= 1.0) || !std::isfinite(heldInflation)) return out;
  const std::size_t n = static_cast<std::size_t>(plan.n);
  const std::size_t w = plan.gramStride;
  const int m = plan.k + 1;
  if (plan.k < 1 || m > kExactInverseMaxOrder || w != n + 2 || centred.size() != (n + 1) * (n + 1)) return out;
  const double N = static_cast<double>(plan.N);
  const double* G = plan.fitGram.data();
  const double u = kernels::kUnit, gN = kernels::Gamma(N), gN1 = kernels::Gamma(N + 1.0);
  const double sst = plan.sst;
  // The relative bounds below hold where the sums of squares lie far above the subnormal
  // range: what underflow loses (at most N·2⁻¹⁰⁷⁵ < 2⁻¹⁰⁴⁴) is then below 2⁻¹⁴⁴ of them.
  if (!(sst >= kSmallestSum) || !std::isfinite(sst) || plan.scored.targets == nullptr || plan.scored.count != plan.N)
    return out;

  double tt = 0.0;
  for (std::int32_t i = 0; i < plan.N; ++i) tt += plan.scored.targets[i] * plan.scored.targets[i];
  const double T2 = tt / (1.0 - gN) * kernels::kSlack;
  const double T = std::sqrt(T2) * kernels::kSlack;
  if (!std::isfinite(T2)) return out;
  const double cS = 1.01 * (3.0 * gN1 + 3.0 * u);
  const double sstLo = (sst - cS * T2 * kernels::kSlack) / kernels::kSlack, sstHi = (sst + cS * T2) * kernels::kSlack;
  if (!(sstLo > 0.0)) return out;

  // B. The exact route.
  const std::size_t r = n + 1;
  std::vector<double> raw(r * r), s(r);
  const double scaleHigh = std::ldexp(1.0, 800 / m), scaleLow = 1.0 / scaleHigh;
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < r; ++j) raw[i * r + j] = G[i * w + j];
    // The argument is one of relative errors: no product of up to m entries (each at most
    // √(A_ii·A_jj) ≤ 2^(800/m)) may overflow, and no determinant may come near the range
    // where products underflow (with α below, λ_r^m ≥ 10⁻¹³, so det ≥ 10⁻¹³·Π A_ii ≥
    // 10⁻¹³·2⁻⁸⁰⁰, against at most 2^m·m products that underflow, each by at most 2⁻¹⁰⁷⁴).
    if (!(raw[i * r + i] >= scaleLow) || !(raw[i * r + i] <= scaleHigh)) return out;
    s[i] = 1.0 / std::sqrt(raw[i * r + i]);
  }
  const double lr = SmallestEigenvalueBound(raw, s, r);
  if (!(lr > 0.0)) return out;
  const double md = m;
  const double omega = (1.0 + kernels::Gamma(4)) * (1.0 + gN) / (1.0 - gN) * kernels::kSlack;
  const double eG = gN * omega;
  const double lP = lr - md * eG * kernels::kSlack;
  if (!(lP > 0.0)) return out;

  // |Ĝ|, rounded up: the diagonal at most ω, the rest as computed.
  std::vector<double> magnitudes(r * r);
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < r; ++j)
      magnitudes[i * r + j] = i == j ? omega : std::fabs(s[i] * raw[i * r + j] * s[j]) * kernels::kSlack;
  const double perM = PermanentBound(magnitudes, r, m), perM1 = PermanentBound(magnitudes, r, m - 1);
  auto eDet = [](int order) { return kernels::Gamma(order * (order + 1.0) / 2.0 - 1.0); };
  // The exact route's terms from a lower bound of det(Ĝ_F) and upper bounds of the
  // permanents of order m and m − 1, every F of m indices at once.
  struct Route {
    double alpha, zeta, U, tau1, tau2;
  };
  auto route = [&](double detLow, double perM, double perM1) {
    Route q;
    q.alpha = eDet(m) * perM / detLow * kernels::kSlack;
    const double beta0 = (eDet(m - 1) * perM1 / detLow + q.alpha / lr) / (1.0 - q.alpha) * kernels::kSlack;
    const double betaQ = (beta0 + kernels::Gamma(2) * (1.0 / lr + beta0)) * kernels::kSlack;
    const double sm = std::sqrt(md);
    const double du =
        sm * omega * T * (md * betaQ + md * eG / (lr * lP) + gN / lP + kernels::Gamma(md) * md * (1.0 / lr + betaQ)) * kernels::kSlack;
    const double rowsNorm = std::sqrt(md * omega * heldInflation) * kernels::kSlack;
    q.zeta = rowsNorm * du * kernels::kSlack;
    q.U = (sm * omega * T / lP + du) * kernels::kSlack;
    const double eta = ((1.0 + u) * (kernels::Gamma(md + 1.0) * q.U * rowsNorm + gN1 * T) +
                        u * (std::sqrt(sstHi) + q.zeta)) * kernels::kSlack;
    const double rootLo = std::sqrt(sstLo) / kernels::kSlack;
    q.tau1 = (q.zeta + eta) / rootLo * kernels::kSlack;
    q.tau2 = (u * (std::sqrt(sstHi) + gN1 * T) + gN1 * T) / rootLo * kernels::kSlack;
    return q;
  };
  // κ ≥ (1 + u)(1 + γ)/((1 − γ)(1 − τ₂)²) − 1 and ≥ u + 2γ + 2τ₂, γ = γ(N + 1): the
  // numerator expanded, its negative terms dropped.
  auto exactRoute = [&](const Route& q) {
    const double kappa = (u + 2.0 * gN1 + 2.0 * q.tau2 + u * gN1 + gN1 * q.tau2 * q.tau2) /
                         ((1.0 - gN1) * (1.0 - q.tau2) * (1.0 - q.tau2)) * kernels::kSlack;
    return (q.tau1 * (2.0 + q.tau1) * (1.0 + kappa) + kappa) * kernels::kSlack;
  };
  // Every eigenvalue of Ĝ_F is at least λ_r, so det(Ĝ_F) ≥ λ_r^m.
  Route best = route(std::pow(lr, md) / kernels::kSlack, perM, perM1);
  if (!(best.alpha <= kFirstOrder && exactRoute(best) <= kCloserRouteAbove)) {
    // det(Ĝ_F) ≥ Π_{i∈F} c_i ≥ the product of the m smallest bounds of the last pivots (each
    // c_i ≥ λ_min ≥ λ_r as well).
    std::vector<double> pivots = LastPivotBounds(raw, s, r);
    for (double& c : pivots) c = std::max(c, lr);
    std::sort(pivots.begin(), pivots.end());
    double product = 1.0;
    for (int q = 0; q < m; ++q) product *= pivots[static_cast<std::size_t>(q)];
    const double detLow = std::max(std::pow(lr, md), product) / kernels::kSlack;
    const Route closer = route(detLow, perM, perM1);
    if (closer.alpha <= kFirstOrder && (!(best.alpha <= kFirstOrder) || exactRoute(closer) < exactRoute(best)))
      best = closer;
  }
  const double alpha = best.alpha, zeta = best.zeta, U = best.U, tau1 = best.tau1, tau2 = best.tau2;
  if (!(alpha <= kFirstOrder)) return out;
  if (!(tau1 <= kLargestRouteShare) || !(tau2 <= kFirstOrder)) return out;
  out.exactRoute = exactRoute(best);

  // C. The estimates.
  const std::size_t p = n + 1;
  std::vector<double> sigma(p);
  double muSum = 0.0;
  for (std::size_t i = 0; i < p; ++i) {
    const double d = centred[i * p + i];
    if (!(d > 0.0) || !std::isfinite(d)) return out;
    sigma[i] = 1.0 / std::sqrt(d);
    const double rawDiag = i + 1 < p ? G[(i + 1) * w + (i + 1)] / (1.0 - gN) : T2;
    muSum += rawDiag * sigma[i] * sigma[i] * kernels::kSlack;
  }
  muSum *= kernels::kSlack;
  const double lc = SmallestEigenvalueBound(centred, sigma, p);
  const double lC = lc - cS * muSum * kernels::kSlack;
  if (!(lC > 0.0)) return out;
  const double pd = static_cast<double>(p);
  const double eE = 1.01 * kernels::Gamma(2.0 * pd + 6.0);
  const double tau = (cS * muSum + pd * eE * (1.0 + kernels::Gamma(4))) * kernels::kSlack;
  const double rho = tau / lC * kernels::kSlack;
  const double es = cS * T2 / sstLo * kernels::kSlack;
  if (!(rho <= kFirstOrder) || !(es <= kFirstOrder)) return out;
  // |RSS̃/SST̃ − RSS/SST| ≤ (ρ + ε_s)/(1 − ε_s); the quotient, at most X = (1 + ρ)/(1 − ε_s),
  // and 1 less it are rounded once each: u·X·(2 + u).
  const double quotientHigh = (1.0 + rho) / (1.0 - es) * kernels::kSlack;
  out.estimates = ((rho + es) / (1.0 - es) + u * quotientHigh * (2.0 + u)) * kernels::kSlack;
  out.residualShare = rho;
  out.sumsError = cS * T2 * kernels::kSlack;
  out.sumsShare = cS;
  out.targetRoot = T;
  out.weightsApart = zeta;
  out.weightsNorm = U;
  out.centredEigen = lC;
  out.muSum = muSum;
  out.heldInflation = heldInflation;
  out.proven = std::isfinite(out.exactRoute) && std::isfinite(out.estimates);
  return out;
}

void CentredSums(const plan::SearchPlan& plan, std::vector<double>& out) {
  const std::size_t w = plan.gramStride, m = static_cast<std::size_t>(plan.n) + 1;
  const double* G = plan.fitGram.data();
  const double N = static_cast<double>(plan.fitted);
  out.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) out[i * m + j] = G[(i + 1) * w + (j + 1)] - G[i + 1] * G[j + 1] / N;
  if (plan.fitted == plan.N) {
    out[m * m - 1] = plan.sst;
    return;
  }
  const double* t = plan.scored.targets;
  double sum = 0.0;
  for (std::int32_t i = 0; i < plan.fitted; ++i) sum = sum + t[i];
  const double mean = sum / plan.fitted;
  double yy = 0.0;
  for (std::int32_t i = 0; i < plan.fitted; ++i) {
    const double e = t[i] - mean;
    yy = e * e + yy;
  }
  out[m * m - 1] = yy;
}

double HeldInflationBound(const plan::SearchPlan& plan) {
  const std::size_t p = static_cast<std::size_t>(plan.n) + 1;  // the constant, the columns
  const std::size_t w = plan.gramStride;
  if (plan.fitted <= 0 || plan.fitted >= plan.N || w != p + 1 || plan.fullGram.size() < w * w ||
      plan.fitGram.size() < w * w)
    return 0.0;
  const double* F = plan.fitGram.data();
  const double* A = plan.fullGram.data();
  std::vector<double> d(p), x(p * p), y(p * p), r;
  for (std::size_t i = 0; i < p; ++i) {
    const double f = F[i * w + i], a = A[i * w + i];
    if (!(f > 0.0) || !std::isfinite(f) || !(a >= f) || !std::isfinite(a)) return 0.0;
    d[i] = 1.0 / std::sqrt(f);
  }
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      x[i * p + j] = d[i] * F[i * w + j] * d[j];
      y[i * p + j] = d[i] * A[i * w + j] * d[j];
      if (!std::isfinite(x[i * p + j]) || !std::isfinite(y[i * p + j])) return 0.0;
    }
  // An estimate of the largest eigenvalue of R⁻ᵀ·Y·R⁻¹ (X = RᵀR) by power iteration; only
  // the proof below decides, the estimate only says where to look.
  if (!Cholesky(x, p, r)) return 0.0;
  std::vector<double> v(p), z(p), t(p);
  for (std::size_t i = 0; i < p; ++i) v[i] = 1.0 + std::fmod(0.6180339887 * static_cast<double>(i + 1), 1.0);
  double estimate = 1.0;
  for (int it = 0; it < 40; ++it) {
    double vv = 0.0;
    for (double c : v) vv += c * c;
    const double norm = std::sqrt(vv);
    if (!(norm > 0.0) || !std::isfinite(norm)) return 0.0;
    for (double& c : v) c /= norm;
    for (std::size_t i = p; i-- > 0;) {  // R·z = v
      double a = v[i];
      for (std::size_t q = i + 1; q < p; ++q) a -= r[i * p + q] * z[q];
      z[i] = a / r[i * p + i];
    }
    double zyz = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
      double a = 0.0;
      for (std::size_t j = 0; j < p; ++j) a += y[i * p + j] * z[j];
      t[i] = a;
      zyz += z[i] * a;
    }
    estimate = std::max(estimate, zyz);
    for (std::size_t i = 0; i < p; ++i) {  // Rᵀ·v = t
      double a = t[i];
      for (std::size_t q = 0; q < i; ++q) a -= r[q * p + i] * v[q];
      v[i] = a / r[i * p + i];
    }
  }
  // What the true c·P_fit − P_all can differ from the computed c·F − A by, entry by entry
  // in the scaling d (HeldDifferenceError).
  const double gm = kernels::Gamma(static_cast<double>(plan.fitted)), gN = kernels::Gamma(static_cast<double>(plan.N));
  const double gmGrown = gm / (1.0 - gm), gNGrown = gN / (1.0 - gN);
  std::vector<double> m(p * p);
  for (double grow : {1.001, 1.01, 1.05, 1.2}) {
    const double c = estimate * grow;
    double err = 0.0;
    bool finite = true;
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j) {
        const double f = F[i * w + j], a = A[i * w + j];
        m[i * p + j] = c * f - a;
        const double dd = d[i] * d[j];
        const double e = HeldDifferenceError(c, f, a, std::sqrt(F[i * w + i] * F[j * w + j]),
                                             std::sqrt(A[i * w + i] * A[j * w + j]), gmGrown, gNGrown) * dd * kernels::kSlack;
        finite = finite && std::isfinite(e) && std::isfinite(m[i * p + j]);
        err += e * e;
      }
    if (!finite) return 0.0;
    err = std::sqrt(err) * kernels::kSlack * kernels::kSlack;
    if (SmallestEigenvalueBound(m, d, p) > err) return c;
  }
  return 0.0;
}

}  // namespace tarnix::bounds
