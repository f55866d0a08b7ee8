#include "search/absolute_error/plane_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "search/absolute_error/essential_columns.h"
#include "search/kernels/rounding.h"

namespace tarnix::absolute_error {

using kernels::Gamma;
using kernels::kSlack;
using kernels::kUnit;

double PlaneSumsShare(double N, double c) {
  return 1.01 * (3.0 * Gamma(2.0 * N + 1.0) * std::sqrt(N / c) + 3.0 * Gamma(N + 1.0) + 3.0 * kUnit);
}

PlaneSet::PlaneSet(const plan::SearchPlan& plan, const std::vector<double>& centred,
                   const bounds::ScoreErrorBounds& bounds)
    : plan_(plan), centred_(centred), bounds_(bounds) {
  const double order = static_cast<double>(plan.n) + 2.0 + static_cast<double>(kMostPlaneColumns);
  eliminationError_ = 1.01 * Gamma(2.0 * order + 6.0);
}

bool PlaneSet::Usable() const { return std::isfinite(PlaneCoefficient(bounds_.sumsShare)); }

double PlaneSet::PlaneCoefficient(double cp) const {
  const double ratio = bounds_.muSum / bounds_.centredEigen;
  double row = 1.0 + bounds_.sumsShare;
  if (bounds_.heldInflation > 1.0) {
    // Held out, the plane's row is no row of the symmetric sums: in the elimination's
    // backward error it enters through the computed b̂ᵀĈ⁻¹b̂, which exceeds the true
    // bᵀC⁻¹b ≤ c·c_h by at most (1 + √(ε·φ))²/(1 − φ) (step 5).
    const double eps0 = (cp + eliminationError_ * row) * kSlack;
    const double phi0 = eps0 * ratio * kSlack;
    if (!(phi0 < 0.5)) return std::numeric_limits<double>::infinity();
    row *= (1.0 + std::sqrt(eps0 * phi0)) / std::sqrt(1.0 - phi0) * kSlack;
  }
  const double eps = (cp + eliminationError_ * row) * kSlack;
  const double phi = eps * ratio * kSlack;
  if (!(phi < 0.5)) return std::numeric_limits<double>::infinity();
  return (eps + (phi + 2.0 * eps * std::sqrt(ratio) + eps * phi) / (1.0 - phi)) * kSlack;
}

void PlaneSet::Add(const std::vector<double>& residuals) {
  if (Full()) return;
  const std::size_t n = static_cast<std::size_t>(plan_.n), N = static_cast<std::size_t>(plan_.N);
  const double* t = plan_.scored.targets;
  // The sums of the first plane in full; those of later ones from the first's, through
  // the observations whose sign differs (planes of good selections share most signs).
  const bool first = refSigns_.empty();
  if (first) {
    refSigns_.assign(N, 0);
    refSums_.assign(n + 2, 0.0);  // the columns, Σ s·t, Σ s
  }
  std::vector<double>& acc = planeSums_;
  acc = refSums_;
  double c = refCount_;
  for (std::size_t i = 0; i < N; ++i) {
    const double r = residuals[i];
    const signed char sign = r > 0.0 ? 1 : (r < 0.0 ? -1 : 0);
    const signed char before = first ? 0 : refSigns_[i];
    if (sign == before) continue;
    const double d = static_cast<double>(sign - before);
    const double* row = plan_.rows + i * plan_.stride;
    for (std::size_t j = 0; j < n; ++j) acc[j] += d * row[j];
    acc[n] += d * t[i];
    acc[n + 1] += d;
    c += static_cast<double>(sign != 0) - static_cast<double>(before != 0);
    if (first) refSigns_[i] = sign;
  }
  if (first) {
    refSums_ = acc;
    refCount_ = c;
  }
  if (!(c > 0.0)) return;
  // Centred as the sums of the columns are, by the fitted observations' means:
  // fl(A − fl(A_0·A_0')/m), A over all N observations, A_0' over the m fitted ones.
  const double* G = plan_.fitGram.data();
  const double Nd = static_cast<double>(N), md = static_cast<double>(plan_.fitted), a0 = acc[n + 1];
  for (std::size_t j = 0; j < n; ++j) planes_.columns.push_back(acc[j] - G[j + 1] * a0 / md);
  planes_.target.push_back(acc[n] - G[n + 1] * a0 / md);
  const double rootC = std::sqrt(c);
  // Held out (step 5 of the note): the sums' share grows by √(N/m), and the plane's row
  // enters the perturbation bound with √(c·c_h) where it had √c.
  const double share = plan_.fitted == plan_.N ? PlaneSumsShare(Nd, c) : PlaneSumsShare(Nd, c) * std::sqrt(Nd / md);
  const double rootRow = std::sqrt(c * bounds_.heldInflation);
  const double delta = bounds_.targetRoot * rootRow * PlaneCoefficient(std::max(share, bounds_.sumsShare));
  planes_.margin.push_back((delta + rootC * bounds_.weightsApart) * kSlack + ForecastSlack(plan_, bounds_));
  ++planes_.count;
}

void PlaneSet::LoadCentred(const std::int32_t* cols, std::size_t k, std::size_t w, std::vector<double>& A) const {
  const std::size_t m = static_cast<std::size_t>(plan_.n) + 1, n = m - 1;
  A.assign((k + 1) * w, 0.0);
  for (std::size_t a = 0; a <= k; ++a) {
    const std::size_t ia = a < k ? static_cast<std::size_t>(cols[a]) : n;
    for (std::size_t b = 0; b <= k; ++b) {
      const std::size_t ib = b < k ? static_cast<std::size_t>(cols[b]) : n;
      A[a * w + b] = centred_[ia * m + ib];
    }
  }
}

double PlaneSet::Reduce(const std::vector<std::int32_t>& cols, std::size_t from) {
  // Rows: the columns, then the target; columns: the columns, the target, the planes. The
  // same elimination as the walk's, pivot by pivot in order.
  const std::size_t k = cols.size(), q = planes_.count - from, w = k + 1 + q;
  const std::size_t m = static_cast<std::size_t>(plan_.n) + 1, n = m - 1;
  std::vector<double>& A = reduceWork_;
  LoadCentred(cols.data(), k, w, A);
  for (std::size_t a = 0; a <= k; ++a) {
    const std::size_t ia = a < k ? static_cast<std::size_t>(cols[a]) : n;
    for (std::size_t p = 0; p < q; ++p)
      A[a * w + k + 1 + p] = a < k ? planes_.columns[(from + p) * n + ia] : planes_.target[from + p];
  }
  for (std::size_t c = 0; c < k; ++c) {
    const double piv = A[c * w + c];
    if (!(piv > 0.0)) return -std::numeric_limits<double>::infinity();
    for (std::size_t a = c + 1; a <= k; ++a) {
      const double f = A[c * w + a] / piv;
      for (std::size_t b = c + 1; b < w; ++b) A[a * w + b] -= f * A[c * w + b];
    }
  }
  double low = -std::numeric_limits<double>::infinity();
  for (std::size_t p = 0; p < q; ++p) low = std::max(low, A[k * w + k + 1 + p] - planes_.margin[from + p]);
  return low;
}

bool PlaneSet::Factor(const std::int32_t* cols, std::size_t k, double* factor, std::vector<double>& work) const {
  // Reduce's elimination on the columns and the target alone (each entry goes through the
  // same operations as there), keeping the multipliers f = A[c][a] / pivot.
  const std::size_t w = k + 1;
  std::vector<double>& A = work;
  LoadCentred(cols, k, w, A);
  for (std::size_t c = 0; c < k; ++c) {
    const double piv = A[c * w + c];
    if (!(piv > 0.0)) return false;
    for (std::size_t a = c + 1; a <= k; ++a) {
      const double f = A[c * w + a] / piv;
      *factor++ = f;
      for (std::size_t b = c + 1; b < w; ++b) A[a * w + b] -= f * A[c * w + b];
    }
  }
  return true;
}

double PlaneSet::ReduceFactored(const std::int32_t* cols, std::size_t k, const double* factor, std::size_t from,
                                std::vector<double>& work) const {
  // The planes side by side (v[a·q + p]: plane p's entry of row a), each multiplier applied
  // to all of them at once: each plane's column goes through its own operations in the
  // same order as alone, while the planes' chains of operations overlap.
  const std::size_t n = static_cast<std::size_t>(plan_.n);
  const std::size_t q = planes_.count > from ? planes_.count - from : 0;
  double low = -std::numeric_limits<double>::infinity();
  if (q == 0) return low;
  work.resize((k + 1) * q);
  double* v = work.data();
  for (std::size_t p = 0; p < q; ++p) {
    const double* column = planes_.columns.data() + (from + p) * n;
    for (std::size_t a = 0; a < k; ++a) v[a * q + p] = column[static_cast<std::size_t>(cols[a])];
    v[k * q + p] = planes_.target[from + p];
  }
  const double* f = factor;
  for (std::size_t c = 0; c < k; ++c) {
    const double* vc = v + c * q;
    for (std::size_t a = c + 1; a <= k; ++a) {
      const double m = *f++;
      double* va = v + a * q;
      for (std::size_t p = 0; p < q; ++p) va[p] -= m * vc[p];
    }
  }
  for (std::size_t p = 0; p < q; ++p) low = std::max(low, v[k * q + p] - planes_.margin[from + p]);
  return low;
}

}  // namespace tarnix::absolute_error
