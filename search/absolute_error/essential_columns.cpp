// The essential columns' bound and its rounding (docs/search/absolute-error-walk.md, "The
// essential columns").
#include "search/absolute_error/essential_columns.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "search/kernels/dense_solve.h"
#include "search/kernels/lane_pair.h"
#include "search/kernels/rounding.h"

namespace tarnix::absolute_error {

namespace {

// Whether a column is worth trying: the least absolute deviations of a fit are at most
// √(N·RSS), and near 0.8 of that for residuals that are not heavy-tailed; the bound loses
// a little more to max|û|. Only which columns are tried depends on these.
constexpr double kShapeGuess = 0.9;
constexpr double kLossGuess = 1.15;

// The sums a fit in double arithmetic is taken from: the centred sums, the raw ones they
// were centred from, over `count` observations whose targets have the mean `mean`.
struct FitSums {
  const std::vector<double>& centred;
  const double* gram;
  double count, mean;
};

// Over the fitted observations (the plan's centred sums).
FitSums Fitted(const plan::SearchPlan& plan, const std::vector<double>& centred);

// The constant of a fit from its centred coefficients `beta` on `idx`, given the mean of
// what was fitted.
double Constant(const FitSums& sums, const std::vector<std::size_t>& idx, const std::vector<double>& beta,
                double mean) {
  const double* G = sums.gram;
  const double N = sums.count;
  double constant = mean;
  for (std::size_t a = 0; a < idx.size(); ++a) constant -= G[idx[a] + 1] / N * beta[a];
  return constant;
}

// r_i = y_i − constant − x_iᵀ·w over every column, every observation: eight partial sums a
// row in four lane pairs, independent chains of additions (the order of a bound's sums is
// free).
void DenseResiduals(const plan::SearchPlan& plan, const double* y, const double* w, double constant, double* r) {
  using kernels::lanes::Pair;
  const std::size_t n = static_cast<std::size_t>(plan.n), stride = plan.stride;
  const std::size_t N = static_cast<std::size_t>(plan.N);
  for (std::size_t i = 0; i < N; ++i) {
    const double* x = plan.rows + i * stride;
    Pair a0 = kernels::lanes::Zero(), a1 = kernels::lanes::Zero(), a2 = kernels::lanes::Zero(), a3 = kernels::lanes::Zero();
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
      a0 = a0 + kernels::lanes::Load(x + c) * kernels::lanes::Load(w + c);
      a1 = a1 + kernels::lanes::Load(x + c + 2) * kernels::lanes::Load(w + c + 2);
      a2 = a2 + kernels::lanes::Load(x + c + 4) * kernels::lanes::Load(w + c + 4);
      a3 = a3 + kernels::lanes::Load(x + c + 6) * kernels::lanes::Load(w + c + 6);
    }
    for (; c + 2 <= n; c += 2) a0 = a0 + kernels::lanes::Load(x + c) * kernels::lanes::Load(w + c);
    const Pair sum = (a0 + a1) + (a2 + a3);
    double f = kernels::lanes::Lane0(sum) + kernels::lanes::Lane1(sum);
    if (c < n) f += x[c] * w[c];
    r[i] = y[i] - constant - f;
  }
}

// sum[c] = Σ_i v_i·x_i[c] over every observation, four rows to a term (the order of a
// bound's sums is free).
void SumRows(const plan::SearchPlan& plan, const double* v, std::vector<double>& sum) {
  const std::size_t n = static_cast<std::size_t>(plan.n), stride = plan.stride;
  const std::size_t N = static_cast<std::size_t>(plan.N);
  sum.assign(n, 0.0);
  std::size_t i = 0;
  for (; i + 4 <= N; i += 4) {
    const double* x0 = plan.rows + i * stride;
    const double* x1 = x0 + stride;
    const double* x2 = x1 + stride;
    const double* x3 = x2 + stride;
    const double v0 = v[i], v1 = v[i + 1], v2 = v[i + 2], v3 = v[i + 3];
    for (std::size_t c = 0; c < n; ++c) sum[c] += (v0 * x0[c] + v1 * x1[c]) + (v2 * x2[c] + v3 * x3[c]);
  }
  for (; i < N; ++i) {
    const double* x = plan.rows + i * stride;
    for (std::size_t c = 0; c < n; ++c) sum[c] += v[i] * x[c];
  }
}

// The weights `beta` on the columns `idx`, spread over every column (0 elsewhere).
void Spread(const std::vector<std::size_t>& idx, const std::vector<double>& beta, std::size_t n,
            std::vector<double>& dense) {
  dense.assign(n, 0.0);
  for (std::size_t a = 0; a < idx.size(); ++a) dense[idx[a]] = beta[a];
}

// The mean of the fitted targets.
double FittedMean(const plan::SearchPlan& plan) {
  if (plan.fitted == plan.N) return plan.scored.mean;
  double sum = 0.0;
  for (std::int32_t i = 0; i < plan.fitted; ++i) sum = sum + plan.scored.targets[i];
  return sum / plan.fitted;
}

FitSums Fitted(const plan::SearchPlan& plan, const std::vector<double>& centred) {
  return FitSums{centred, plan.fitGram.data(), static_cast<double>(plan.fitted), FittedMean(plan)};
}

// With observations held out, the centred sums over all of them (from plan.fullGram, SST
// on the target's diagonal), whose least absolute deviations the essential columns bound.
void AllCentred(const plan::SearchPlan& plan, std::vector<double>& out) {
  const std::size_t w = plan.gramStride, m = static_cast<std::size_t>(plan.n) + 1;
  const double* A = plan.fullGram.data();
  const double N = static_cast<double>(plan.N);
  out.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) out[i * m + j] = A[(i + 1) * w + (j + 1)] - A[i + 1] * A[j + 1] / N;
  out[m * m - 1] = plan.sst;
}

// Whether every selection without column j has a computed sum above barSum. `sums`: those
// the fits of every column but j are taken from (any fit gives a sound bound; the closer to
// the least absolute deviations over every observation, the higher).
bool Certify(const plan::SearchPlan& plan, const FitSums& sums, const bounds::ScoreErrorBounds& bounds,
             double barSum, std::size_t j) {
  const std::vector<double>& centred = sums.centred;
  const std::size_t n = static_cast<std::size_t>(plan.n), m = n + 1;
  const double N = static_cast<double>(plan.N);
  std::vector<std::size_t> idx;
  for (std::size_t c = 0; c < n; ++c)
    if (c != j) idx.push_back(c);
  std::vector<double> R;
  if (!kernels::FactorSums(centred, m, idx, R)) return false;
  const std::size_t p = idx.size();
  std::vector<double> beta(p), dense;
  for (std::size_t a = 0; a < p; ++a) beta[a] = centred[idx[a] * m + n];
  kernels::SolveFactored(R, p, beta);
  double constant = Constant(sums, idx, beta, sums.mean);

  // The residual signs, and X·s.
  const std::size_t N_ = static_cast<std::size_t>(plan.N);
  std::vector<double> work(N_);
  Spread(idx, beta, n, dense);
  DenseResiduals(plan, plan.scored.targets, dense.data(), constant, work.data());
  std::vector<double> signs(N_, 0.0), xs;
  double s1 = 0.0, l1 = 0.0;
  for (std::size_t i = 0; i < N_; ++i) {
    const double r = work[i];
    const double sg = r > 0.0 ? 1.0 : (r < 0.0 ? -1.0 : 0.0);
    signs[i] = sg;
    s1 += sg;
    l1 += std::fabs(r);
  }
  if (!(l1 / kLossGuess > barSum)) return false;
  SumRows(plan, signs.data(), xs);

  // û = s less its projection on X_A.
  for (std::size_t a = 0; a < p; ++a) beta[a] = xs[idx[a]] - s1 * (sums.gram[idx[a] + 1] / sums.count);
  kernels::SolveFactored(R, p, beta);
  constant = Constant(sums, idx, beta, s1 / N);
  Spread(idx, beta, n, dense);
  DenseResiduals(plan, signs.data(), dense.data(), constant, work.data());
  std::vector<double> g;
  double g0 = 0.0, ut = 0.0, umax = 0.0;
  for (std::size_t i = 0; i < N_; ++i) {
    const double u = work[i];
    umax = std::max(umax, std::fabs(u));
    ut += u * plan.scored.targets[i];
    g0 += u;
  }
  if (!(umax > 0.0) || !std::isfinite(umax) || !std::isfinite(ut)) return false;
  SumRows(plan, work.data(), g);

  // Steps 1 to 3; the exact route's scaling is that of the fitted sums (s_0 = 1/√m).
  const double* G = plan.fitGram.data();
  const double gN = kernels::Gamma(N), grow = 1.0 / (1.0 - gN);
  const double U = bounds.weightsNorm;
  const double e = gN * umax * grow * kernels::kSlack;
  const std::size_t w = plan.gramStride;
  std::vector<double> terms;
  terms.reserve(p);
  for (std::size_t a = 0; a < p; ++a) {
    const std::size_t c = idx[a];
    const double sc = 1.0 / std::sqrt(G[(c + 1) * w + (c + 1)]) * (1.0 + 4.0 * kernels::kUnit);
    terms.push_back((std::fabs(g[c]) + e * plan.columnAbsSum[c]) * sc);
  }
  const std::size_t k = static_cast<std::size_t>(plan.k);
  std::partial_sort(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(std::min(k, p)), terms.end(),
                    std::greater<double>());
  double gw = (std::fabs(g0) + e * N) / std::sqrt(G[0]) * (1.0 + 4.0 * kernels::kUnit);
  for (std::size_t a = 0; a < std::min(k, p); ++a) gw += terms[a];
  const double error = (e * plan.targetAbsSum + U * gw) * kernels::kSlack * kernels::kSlack;
  const double numerator = ut - error;
  if (!(numerator > 0.0) || !std::isfinite(error)) return false;
  const double lad = numerator / umax * (1.0 - 3.0 * kernels::kUnit);
  return lad - ForecastSlack(plan, bounds) > SumThreshold(plan, barSum);
}

}  // namespace

void Residuals(const plan::SearchPlan& plan, const double* y, const std::size_t* cols, const double* w, std::size_t count,
               double constant, double* r) {
  // Four observations at a time, each with two partial sums: independent chains of
  // additions (the order of a bound's sums is free).
  const std::size_t N = static_cast<std::size_t>(plan.N), stride = plan.stride;
  const double* rows = plan.rows;
  std::size_t i = 0;
  for (; i + 4 <= N; i += 4) {
    const double* x0 = rows + i * stride;
    const double* x1 = x0 + stride;
    const double* x2 = x1 + stride;
    const double* x3 = x2 + stride;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    std::size_t a = 0;
    for (; a + 2 <= count; a += 2) {
      const std::size_t c = cols[a], d = cols[a + 1];
      const double wc = w[a], wd = w[a + 1];
      a0 += x0[c] * wc;
      a1 += x1[c] * wc;
      a2 += x2[c] * wc;
      a3 += x3[c] * wc;
      b0 += x0[d] * wd;
      b1 += x1[d] * wd;
      b2 += x2[d] * wd;
      b3 += x3[d] * wd;
    }
    if (a < count) {
      const std::size_t c = cols[a];
      a0 += x0[c] * w[a];
      a1 += x1[c] * w[a];
      a2 += x2[c] * w[a];
      a3 += x3[c] * w[a];
    }
    r[i] = y[i] - constant - (a0 + b0);
    r[i + 1] = y[i + 1] - constant - (a1 + b1);
    r[i + 2] = y[i + 2] - constant - (a2 + b2);
    r[i + 3] = y[i + 3] - constant - (a3 + b3);
  }
  for (; i < N; ++i) {
    const double* x = rows + i * stride;
    double f = 0.0;
    for (std::size_t a = 0; a < count; ++a) f += x[cols[a]] * w[a];
    r[i] = y[i] - constant - f;
  }
}

double ForecastSlack(const plan::SearchPlan& plan, const bounds::ScoreErrorBounds& bounds) {
  const double N = static_cast<double>(plan.N), k = static_cast<double>(plan.k);
  // With observations held out, A_p·s_p ≤ √(N·P_all,pp / P_fit,pp) ≤ √(N·c).
  const double rows = std::sqrt(N * (k + 1.0) * bounds.heldInflation);
  return (kernels::Gamma(k + 1.0) * rows * bounds.weightsNorm * (1.0 + kernels::Gamma(N)) +
          (N + 1.0) * (k + 1.0) * 0x1p-1022) * kernels::kSlack;
}

double SumThreshold(const plan::SearchPlan& plan, double barSum) {
  return barSum * (1.0 + 2.0 * (static_cast<double>(plan.N) + 6.0) * kernels::kUnit);
}

bool FitInDouble(const plan::SearchPlan& plan, const std::vector<double>& centred, const std::vector<std::int32_t>& columns,
                 std::vector<double>& weights) {
  const std::size_t n = static_cast<std::size_t>(plan.n), m = n + 1;
  std::vector<std::size_t> idx(columns.begin(), columns.end());
  std::vector<double> R;
  if (!kernels::FactorSums(centred, m, idx, R)) return false;
  std::vector<double> beta(idx.size());
  for (std::size_t a = 0; a < idx.size(); ++a) beta[a] = centred[idx[a] * m + n];
  kernels::SolveFactored(R, idx.size(), beta);
  weights.assign(idx.size() + 1, 0.0);
  weights[0] = Constant(Fitted(plan, centred), idx, beta, FittedMean(plan));
  std::copy(beta.begin(), beta.end(), weights.begin() + 1);
  return true;
}

std::vector<std::int32_t> EssentialColumns(const plan::SearchPlan& plan, const std::vector<double>& fittedCentred,
                                           const bounds::ScoreErrorBounds& bounds, double barSum) {
  std::vector<std::int32_t> essential;
  // Held out: the fits over every observation, whose errors the scores sum.
  std::vector<double> allCentred;
  const bool held = plan.fitted < plan.N;
  if (held) AllCentred(plan, allCentred);
  const std::vector<double>& centred = held ? allCentred : fittedCentred;
  const FitSums sums = held ? FitSums{allCentred, plan.fullGram.data(), static_cast<double>(plan.N), plan.scored.mean}
                            : Fitted(plan, fittedCentred);
  const std::size_t n = static_cast<std::size_t>(plan.n), m = n + 1;
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  std::vector<double> R;
  if (!(barSum > 0.0) || !kernels::FactorSums(centred, m, all, R)) return essential;
  // The squared error of the fit of all columns, and what leaving each out adds:
  // β_j² / (C⁻¹)_jj, with (C⁻¹)_jj the squared norm of row j of R⁻¹.
  std::vector<double> beta(n);
  for (std::size_t a = 0; a < n; ++a) beta[a] = centred[a * m + n];
  kernels::SolveFactored(R, n, beta);
  double rss = centred[n * m + n];
  for (std::size_t a = 0; a < n; ++a) rss -= centred[a * m + n] * beta[a];
  std::vector<double> inv;  // R⁻¹, upper
  kernels::InvertUpper(R, n, inv);
  std::vector<double> added(n);
  for (std::size_t j = 0; j < n; ++j) {
    double d = 0.0;
    for (std::size_t q = j; q < n; ++q) d += inv[j * n + q] * inv[j * n + q];
    added[j] = beta[j] * beta[j] / d;
  }
  std::vector<std::size_t> order(all);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return added[a] > added[b]; });
  // The columns worth trying, at most k: each is shown or not on its own.
  const double N = static_cast<double>(plan.N);
  std::vector<std::size_t> tried;
  for (std::size_t j : order) {
    if (tried.size() == static_cast<std::size_t>(plan.k)) break;
    const double guess = kShapeGuess * std::sqrt(N * std::max(0.0, rss + added[j])) / kLossGuess;
    if (!(guess > barSum)) break;
    tried.push_back(j);
  }
  for (std::size_t j : tried)
    if (Certify(plan, sums, bounds, barSum, j)) essential.push_back(static_cast<std::int32_t>(j));
  std::sort(essential.begin(), essential.end());
  return essential;
}

}  // namespace tarnix::absolute_error
