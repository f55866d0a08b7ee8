// Rounding of the bound in essential_columns.h. Notation as in error_planes.cpp: u = 2⁻⁵³,
// γ(j) = j·u/(1 − j·u), N observations, the rows x_i with the constant, targets t_i, all
// finite.
//
// 1. The vector. u is whatever the two passes below compute (û, a vector of doubles); only
//    its use is bounded. Its dot products are sums of N products in some order, so
//    |fl(ûᵀt) − ûᵀt| ≤ γ(N)·Σ|û_i||t_i| ≤ γ(N)·max|û|·Σ|t| and |ĝ_p − g_p| ≤ γ(N)·max|û|·A_p,
//    g = X_Aᵀû, A_p = Σ_i |x_ip| (A_0 = N); the computed Σ|t| and A_p lie within γ(N) of
//    the true ones.
// 2. The weights. The exact route's weights of a selection of k columns are w_p = s_p·û_p
//    (s_p = fl(1/√A_pp), the scaling of score_error_bound.cpp, part B) with ‖û‖ ≤ U, so
//    |w_p| ≤ s_p·U and |gᵀw| ≤ U·(|g_0|·s_0 + the k largest |g_p|·s_p over the columns of A).
// 3. The bound. Σ|t − X·w| ≥ (ûᵀt − gᵀw)/max|û| ≥ (fl(ûᵀt) − E)/max|û| with E the two
//    terms above; its computed value, a subtraction and a division, is multiplied by
//    1 − 3u to stay below the true one.
// 4. The computed sum of the selection is at least (1 − (N + 1)·u)·(that − ForecastSlack)
//    (error_planes.cpp, steps 1 and 5); SumThreshold leaves room for the last rounding.
#include "search/essential_columns.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "search/dense_solve.h"
#include "search/lane_pair.h"
#include "search/rounding.h"

namespace tarnix::errors {

namespace {

// Whether a column is worth trying: the least absolute deviations of a fit are at most
// √(N·RSS), and near 0.8 of that for residuals that are not heavy-tailed; the bound loses
// a little more to max|û|. Only which columns are tried depends on these.
constexpr double kShapeGuess = 0.9;
constexpr double kLossGuess = 1.15;

// The constant of a fit from its centred coefficients `beta` on `idx`, given the mean of
// what was fitted.
double Constant(const SearchPlan& plan, const std::vector<std::size_t>& idx, const std::vector<double>& beta,
                double mean) {
  const double* G = plan.fitGram.data();
  const double N = static_cast<double>(plan.N);
  double constant = mean;
  for (std::size_t a = 0; a < idx.size(); ++a) constant -= G[idx[a] + 1] / N * beta[a];
  return constant;
}

// One column on trial: the fit of every other column, its residual signs and their
// projection off those columns (the vector û), and what the passes add up.
struct Trial {
  std::size_t column = 0;
  bool alive = true;
  std::vector<std::size_t> idx;  // every column but `column`
  std::vector<double> R, beta;   // the Cholesky factor of their centred sums; the weights
  std::vector<double> dense;     // the weights on every column, 0 on `column`
  double constant = 0.0;
  std::vector<double> signs, xs, g;
  double s1 = 0.0, l1 = 0.0, g0 = 0.0, ut = 0.0, umax = 0.0;
};

// Observations a pass takes at a time for every trial: their rows stay in the cache.
constexpr std::size_t kBlockRows = 64;

// r_i = y_i − constant − x_iᵀ·w over every column, for the observations from … to − 1: eight
// partial sums a row in four lane pairs, independent chains of additions (the order of a
// bound's sums is free).
void DenseResiduals(const SearchPlan& plan, const double* y, const double* w, double constant, double* r,
                    std::size_t from, std::size_t to) {
  using lanes::Pair;
  const std::size_t n = static_cast<std::size_t>(plan.n), stride = plan.stride;
  for (std::size_t i = from; i < to; ++i) {
    const double* x = plan.rows.data() + i * stride;
    Pair a0 = lanes::Zero(), a1 = lanes::Zero(), a2 = lanes::Zero(), a3 = lanes::Zero();
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
      a0 = a0 + lanes::Load(x + c) * lanes::Load(w + c);
      a1 = a1 + lanes::Load(x + c + 2) * lanes::Load(w + c + 2);
      a2 = a2 + lanes::Load(x + c + 4) * lanes::Load(w + c + 4);
      a3 = a3 + lanes::Load(x + c + 6) * lanes::Load(w + c + 6);
    }
    for (; c + 2 <= n; c += 2) a0 = a0 + lanes::Load(x + c) * lanes::Load(w + c);
    const Pair sum = (a0 + a1) + (a2 + a3);
    double f = lanes::Lane0(sum) + lanes::Lane1(sum);
    if (c < n) f += x[c] * w[c];
    r[i] = y[i] - constant - f;
  }
}

// sum[c] += Σ_i v_i·x_i[c] over the observations from … to − 1, four rows to a term (the
// order of a bound's sums is free).
void AddRows(const SearchPlan& plan, const double* v, std::size_t from, std::size_t to, double* sum) {
  const std::size_t n = static_cast<std::size_t>(plan.n), stride = plan.stride;
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) {
    const double* x0 = plan.rows.data() + i * stride;
    const double* x1 = x0 + stride;
    const double* x2 = x1 + stride;
    const double* x3 = x2 + stride;
    const double v0 = v[i], v1 = v[i + 1], v2 = v[i + 2], v3 = v[i + 3];
    for (std::size_t c = 0; c < n; ++c) sum[c] += (v0 * x0[c] + v1 * x1[c]) + (v2 * x2[c] + v3 * x3[c]);
  }
  for (; i < to; ++i) {
    const double* x = plan.rows.data() + i * stride;
    for (std::size_t c = 0; c < n; ++c) sum[c] += v[i] * x[c];
  }
}

// The weights of a trial on every column.
void Spread(Trial& t, std::size_t n) {
  t.dense.assign(n, 0.0);
  for (std::size_t a = 0; a < t.idx.size(); ++a) t.dense[t.idx[a]] = t.beta[a];
}

// Whether every selection without each trial's column has a computed sum above barSum, for
// all the trials in two passes over the rows (the residual signs and X·s; û and Xᵀû).
void CertifyAll(const SearchPlan& plan, const std::vector<double>& centred, const ScoreErrorBounds& bounds,
                double barSum, std::vector<Trial>& trials) {
  const std::size_t n = static_cast<std::size_t>(plan.n), m = n + 1;
  const std::size_t N_ = static_cast<std::size_t>(plan.N);
  const double N = static_cast<double>(plan.N);
  const double* G = plan.fitGram.data();
  for (Trial& t : trials) {
    for (std::size_t c = 0; c < n; ++c)
      if (c != t.column) t.idx.push_back(c);
    t.alive = FactorSums(centred, m, t.idx, t.R);
    if (!t.alive) continue;
    t.beta.resize(t.idx.size());
    for (std::size_t a = 0; a < t.idx.size(); ++a) t.beta[a] = centred[t.idx[a] * m + n];
    SolveFactored(t.R, t.idx.size(), t.beta);
    t.constant = Constant(plan, t.idx, t.beta, plan.scored.mean);
    Spread(t, n);
    t.signs.assign(N_, 0.0);
    t.xs.assign(n, 0.0);
    t.g.assign(n, 0.0);
  }
  std::vector<double> work(N_);
  // The residual signs, and X·s.
  for (std::size_t from = 0; from < N_; from += kBlockRows) {
    const std::size_t to = std::min(N_, from + kBlockRows);
    for (Trial& t : trials) {
      if (!t.alive) continue;
      DenseResiduals(plan, plan.scored.targets, t.dense.data(), t.constant, work.data(), from, to);
      for (std::size_t i = from; i < to; ++i) {
        const double r = work[i];
        const double sg = r > 0.0 ? 1.0 : (r < 0.0 ? -1.0 : 0.0);
        t.signs[i] = sg;
        t.s1 += sg;
        t.l1 += std::fabs(r);
      }
      AddRows(plan, t.signs.data(), from, to, t.xs.data());
    }
  }
  // û = s less its projection on X_A.
  for (Trial& t : trials) {
    if (!t.alive) continue;
    t.alive = t.l1 / kLossGuess > barSum;
    if (!t.alive) continue;
    for (std::size_t a = 0; a < t.idx.size(); ++a) t.beta[a] = t.xs[t.idx[a]] - t.s1 * (G[t.idx[a] + 1] / N);
    SolveFactored(t.R, t.idx.size(), t.beta);
    t.constant = Constant(plan, t.idx, t.beta, t.s1 / N);
    Spread(t, n);
  }
  for (std::size_t from = 0; from < N_; from += kBlockRows) {
    const std::size_t to = std::min(N_, from + kBlockRows);
    for (Trial& t : trials) {
      if (!t.alive) continue;
      DenseResiduals(plan, t.signs.data(), t.dense.data(), t.constant, work.data(), from, to);
      for (std::size_t i = from; i < to; ++i) {
        const double u = work[i];
        t.umax = std::max(t.umax, std::fabs(u));
        t.ut += u * plan.scored.targets[i];
        t.g0 += u;
      }
      AddRows(plan, work.data(), from, to, t.g.data());
    }
  }

  // Steps 1 to 3.
  const double gN = Gamma(N), grow = 1.0 / (1.0 - gN);
  const double U = bounds.weightsNorm;
  const std::size_t w = plan.gramStride;
  const std::size_t k = static_cast<std::size_t>(plan.k);
  std::vector<double> terms;
  for (Trial& t : trials) {
    if (!t.alive) continue;
    t.alive = false;
    if (!(t.umax > 0.0) || !std::isfinite(t.umax) || !std::isfinite(t.ut)) continue;
    const double e = gN * t.umax * grow * kSlack;
    const std::size_t p = t.idx.size();
    terms.clear();
    for (std::size_t a = 0; a < p; ++a) {
      const std::size_t c = t.idx[a];
      const double sc = 1.0 / std::sqrt(G[(c + 1) * w + (c + 1)]) * (1.0 + 4.0 * kUnit);
      terms.push_back((std::fabs(t.g[c]) + e * plan.columnAbsSum[c]) * sc);
    }
    std::partial_sort(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(std::min(k, p)), terms.end(),
                      std::greater<double>());
    double gw = (std::fabs(t.g0) + e * N) / std::sqrt(N) * (1.0 + 4.0 * kUnit);
    for (std::size_t a = 0; a < std::min(k, p); ++a) gw += terms[a];
    const double error = (e * plan.targetAbsSum + U * gw) * kSlack * kSlack;
    const double numerator = t.ut - error;
    if (!(numerator > 0.0) || !std::isfinite(error)) continue;
    const double lad = numerator / t.umax * (1.0 - 3.0 * kUnit);
    t.alive = lad - ForecastSlack(plan, bounds) > SumThreshold(plan, barSum);
  }
}

}  // namespace

void Residuals(const SearchPlan& plan, const double* y, const std::size_t* cols, const double* w, std::size_t count,
               double constant, double* r) {
  // Four observations at a time, each with two partial sums: independent chains of
  // additions (the order of a bound's sums is free).
  const std::size_t N = static_cast<std::size_t>(plan.N), stride = plan.stride;
  const double* rows = plan.rows.data();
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

double ForecastSlack(const SearchPlan& plan, const ScoreErrorBounds& bounds) {
  const double N = static_cast<double>(plan.N), k = static_cast<double>(plan.k);
  return (Gamma(k + 1.0) * std::sqrt(N * (k + 1.0)) * bounds.weightsNorm * (1.0 + Gamma(N)) +
          (N + 1.0) * (k + 1.0) * 0x1p-1022) * kSlack;
}

double SumThreshold(const SearchPlan& plan, double barSum) {
  return barSum * (1.0 + 2.0 * (static_cast<double>(plan.N) + 6.0) * kUnit);
}

bool FitInDouble(const SearchPlan& plan, const std::vector<double>& centred, const std::vector<std::int32_t>& columns,
                 std::vector<double>& weights) {
  const std::size_t n = static_cast<std::size_t>(plan.n), m = n + 1;
  std::vector<std::size_t> idx(columns.begin(), columns.end());
  std::vector<double> R;
  if (!FactorSums(centred, m, idx, R)) return false;
  std::vector<double> beta(idx.size());
  for (std::size_t a = 0; a < idx.size(); ++a) beta[a] = centred[idx[a] * m + n];
  SolveFactored(R, idx.size(), beta);
  weights.assign(idx.size() + 1, 0.0);
  weights[0] = Constant(plan, idx, beta, plan.scored.mean);
  std::copy(beta.begin(), beta.end(), weights.begin() + 1);
  return true;
}

std::vector<std::int32_t> EssentialColumns(const SearchPlan& plan, const std::vector<double>& centred,
                                           const ScoreErrorBounds& bounds, double barSum) {
  std::vector<std::int32_t> essential;
  const std::size_t n = static_cast<std::size_t>(plan.n), m = n + 1;
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  std::vector<double> R;
  if (!(barSum > 0.0) || !FactorSums(centred, m, all, R)) return essential;
  // The squared error of the fit of all columns, and what leaving each out adds:
  // β_j² / (C⁻¹)_jj, with (C⁻¹)_jj the squared norm of row j of R⁻¹.
  std::vector<double> beta(n);
  for (std::size_t a = 0; a < n; ++a) beta[a] = centred[a * m + n];
  SolveFactored(R, n, beta);
  double rss = centred[n * m + n];
  for (std::size_t a = 0; a < n; ++a) rss -= centred[a * m + n] * beta[a];
  std::vector<double> inv;  // R⁻¹, upper
  InvertUpper(R, n, inv);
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
  std::vector<Trial> trials(tried.size());
  for (std::size_t i = 0; i < tried.size(); ++i) trials[i].column = tried[i];
  CertifyAll(plan, centred, bounds, barSum, trials);
  for (const Trial& t : trials)
    if (t.alive) essential.push_back(static_cast<std::int32_t>(t.column));
  std::sort(essential.begin(), essential.end());
  return essential;
}

}  // namespace tarnix::errors
