// The proven error bounds that the branch and bound prunes by: the eigenvalue bound is a
// lower bound and close to the truth, and the exact route's scores lie within the bound
// of the true fit ratios (computed here in extended precision) for every selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "search/bounds/score_error_bounds.h"
#include "search/plan/search_plan.h"
#include "search_run.h"

namespace tarnix {
namespace {

using Columns = std::vector<std::vector<double>>;

TEST(SmallestEigenvalueBound, LiesJustBelowTheSmallestEigenvalue) {
  struct Case {
    const char* name;
    std::vector<double> m, scale;
    std::size_t p;
    double smallest;  // of diag(scale)·m·diag(scale)
    bool close;       // whether the bound comes within 5 % (not below the rounding)
  };
  const double h4[] = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7};
  std::vector<double> hilbert(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) hilbert[static_cast<std::size_t>(i * 4 + j)] = h4[i + j];
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}, 3, 1.0, true},
      {"correlated pair", {1, 0.9, 0.9, 1}, {1, 1}, 2, 0.1, true},
      {"scaled pair", {400, 18, 18, 1}, {0.05, 1}, 2, 0.1, true},
      {"Hilbert 4", hilbert, {1, 1, 1, 1}, 4, 9.670230402258689e-05, true},
      {"copied column", {1, 1, 0.5, 1, 1, 0.5, 0.5, 0.5, 1}, {1, 1, 1}, 3, 0.0, false},
      // Factors without a shift, but the eigenvalue lies below what the rounding allows.
      {"nearly copied", {1, 1 - 0x1p-45, 1 - 0x1p-45, 1}, {1, 1}, 2, 0x1p-45, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double bound = bounds::SmallestEigenvalueBound(c.m, c.scale, c.p);
    EXPECT_LE(bound, c.smallest);
    if (c.close) {
      EXPECT_GT(bound, 0.95 * c.smallest);
    }
  }
}

// The inverse of a symmetric positive definite matrix in long double (Gauss-Jordan); the
// determinant of the principal submatrix on `index` likewise.
std::vector<long double> InverseLong(const std::vector<long double>& a, std::size_t p) {
  std::vector<long double> m(a), inv(p * p, 0.0L);
  for (std::size_t i = 0; i < p; ++i) inv[i * p + i] = 1.0L;
  for (std::size_t c = 0; c < p; ++c) {
    const long double d = m[c * p + c];
    for (std::size_t j = 0; j < p; ++j) {
      m[c * p + j] /= d;
      inv[c * p + j] /= d;
    }
    for (std::size_t r = 0; r < p; ++r) {
      if (r == c) continue;
      const long double f = m[r * p + c];
      for (std::size_t j = 0; j < p; ++j) {
        m[r * p + j] -= f * m[c * p + j];
        inv[r * p + j] -= f * inv[c * p + j];
      }
    }
  }
  return inv;
}

long double DeterminantLong(const std::vector<long double>& a, std::size_t p, const std::vector<std::size_t>& index) {
  const std::size_t q = index.size();
  std::vector<long double> m(q * q);
  for (std::size_t i = 0; i < q; ++i)
    for (std::size_t j = 0; j < q; ++j) m[i * q + j] = a[index[i] * p + index[j]];
  long double det = 1.0L;
  for (std::size_t c = 0; c < q; ++c) {
    det *= m[c * q + c];
    for (std::size_t r = c + 1; r < q; ++r) {
      const long double f = m[r * q + c] / m[c * q + c];
      for (std::size_t j = c; j < q; ++j) m[r * q + j] -= f * m[c * q + j];
    }
  }
  return det;
}

// The Gram matrix (with the constant) of n Gaussian columns over N observations that share a
// common factor with loading `loading`.
std::vector<double> GaussianGram(testing::Random& r, std::size_t n, int N, double loading) {
  const std::size_t p = n + 1;
  std::vector<double> g(p * p, 0.0), v(p);
  for (int i = 0; i < N; ++i) {
    const double common = r.Normal();
    v[0] = 1.0;
    for (std::size_t j = 1; j < p; ++j) v[j] = r.Normal() + loading * common;
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = 0; b < p; ++b) g[a * p + b] += v[a] * v[b];
  }
  return g;
}

// The bounds of the last pivots c_i = 1/(X⁻¹)_ii lie below the true ones (in long double)
// and close to them where the rounding allows, and every principal submatrix's determinant
// is at least the product of its indices' bounds.
TEST(LastPivotBounds, LieJustBelowTheLastPivots) {
  struct Case {
    const char* name;
    std::vector<double> m, scale;
    std::size_t p;
    bool close;  // whether every bound comes within 5 % of its pivot
  };
  const double h4[] = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7};
  std::vector<double> hilbert(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) hilbert[static_cast<std::size_t>(i * 4 + j)] = h4[i + j];
  testing::Random r(17);
  std::vector<Case> cases = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}, 3, true},
      {"correlated pair", {1, 0.9, 0.9, 1}, {1, 1}, 2, true},
      {"scaled pair", {400, 18, 18, 1}, {0.05, 1}, 2, true},
      {"Hilbert 4", hilbert, {1, 1, 1, 1}, 4, true},
      // The copies have no pivot left after each other; the third column keeps one.
      {"copied column", {1, 1, 0.5, 1, 1, 0.5, 0.5, 0.5, 1}, {1, 1, 1}, 3, false},
  };
  for (double loading : {0.0, 0.6, 3.0}) {
    Case c{"Gaussian columns", GaussianGram(r, 16, 200, loading), std::vector<double>(17), 17, true};
    for (std::size_t i = 0; i < c.p; ++i) c.scale[i] = 1.0 / std::sqrt(c.m[i * c.p + i]);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> bound = bounds::LastPivotBounds(c.m, c.scale, c.p);
    ASSERT_EQ(bound.size(), c.p);
    std::vector<long double> x(c.p * c.p);
    for (std::size_t i = 0; i < c.p; ++i)
      for (std::size_t j = 0; j < c.p; ++j)
        x[i * c.p + j] = static_cast<long double>(c.scale[i]) * c.m[i * c.p + j] * c.scale[j];
    const bool singular = std::string(c.name) == "copied column";
    const std::vector<long double> inverse = singular ? std::vector<long double>() : InverseLong(x, c.p);
    for (std::size_t i = 0; i < c.p; ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(bound[i], 0.0);
      if (singular) {
        // Either copy has nothing left after the other; the third column keeps 1 − 0.5².
        EXPECT_LE(bound[i], i < 2 ? 0.0 : 0.75);
        continue;
      }
      const long double pivot = 1.0L / inverse[i * c.p + i];
      EXPECT_LE(static_cast<long double>(bound[i]), pivot);
      if (c.close) {
        EXPECT_GT(static_cast<long double>(bound[i]), 0.95L * pivot);
      }
    }
    if (singular) continue;
    // Every principal submatrix of up to five indices (and the whole) against the product.
    for (std::uint32_t mask = 1; mask < (1u << std::min<std::size_t>(c.p, 12)); mask += 1 + 37 * (c.p > 6)) {
      std::vector<std::size_t> index;
      long double product = 1.0L;
      for (std::size_t i = 0; i < c.p && i < 12; ++i)
        if (mask >> i & 1u) {
          index.push_back(i);
          product *= bound[i];
        }
      EXPECT_GE(DeterminantLong(x, c.p, index), product) << "mask " << mask;
    }
  }
}

// The permanent of every principal submatrix of every order (by every permutation, in long
// double) against the bound; near the identity the bound by fixed points keeps within 20 %
// of it at order 7, where the product of row sums is about four times too large.
TEST(PermanentBound, BoundsEveryPrincipalSubmatrixAndIsCloseNearTheIdentity) {
  testing::Random r(23);
  const std::size_t p = 7;
  struct Case {
    const char* name;
    double diagonal, off;  // diagonal entries in [diagonal/2, diagonal] (all `diagonal` where the
                           // closeness is checked), the others up to `off`
    double closeAbove;     // at order 7, the bound at most this times the largest permanent (0: no check)
  };
  for (const Case c : {Case{"near the identity", 1.0, 0.05, 1.2}, Case{"dense", 1.0, 1.0, 0.0},
                       Case{"large off the diagonal", 0.1, 2.0, 0.0}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> a(p * p);
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j) a[i * p + j] = i != j ? c.off * r.Uniform(0.0, 1.0) : c.closeAbove > 0.0 ? c.diagonal : c.diagonal * r.Uniform(0.5, 1.0);
    for (int order = 1; order <= static_cast<int>(p); ++order) {
      SCOPED_TRACE(order);
      const double bound = bounds::PermanentBound(a, p, order);
      long double largest = 0.0L;
      for (std::uint32_t mask = 0; mask < (1u << p); ++mask) {
        if (__builtin_popcount(mask) != order) continue;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < p; ++i)
          if (mask >> i & 1u) index.push_back(i);
        std::vector<std::size_t> perm(index);
        long double per = 0.0L;
        do {
          long double term = 1.0L;
          for (std::size_t q = 0; q < index.size(); ++q) term *= a[index[q] * p + perm[q]];
          per += term;
        } while (std::next_permutation(perm.begin(), perm.end()));
        EXPECT_GE(static_cast<long double>(bound), per) << "mask " << mask;
        largest = std::max(largest, per);
      }
      if (c.closeAbove > 0.0 && order == static_cast<int>(p)) {
        EXPECT_LE(static_cast<long double>(bound), c.closeAbove * largest);
      }
    }
  }
}

// The true fit ratio of the targets on the given columns with an intercept: centred sums
// and elimination in long double.
long double TrueRatio(const Columns& columns, const std::vector<int>& sel, const std::vector<double>& y) {
  const std::size_t k = sel.size(), N = y.size(), w = k + 1;
  std::vector<long double> mean(w, 0.0L), M(w * w, 0.0L);
  auto value = [&](std::size_t j, std::size_t i) -> long double {
    return j < k ? columns[static_cast<std::size_t>(sel[j])][i] : y[i];
  };
  for (std::size_t j = 0; j < w; ++j) {
    for (std::size_t i = 0; i < N; ++i) mean[j] += value(j, i);
    mean[j] /= N;
  }
  for (std::size_t a = 0; a < w; ++a)
    for (std::size_t b = 0; b < w; ++b)
      for (std::size_t i = 0; i < N; ++i) M[a * w + b] += (value(a, i) - mean[a]) * (value(b, i) - mean[b]);
  const long double sst = M[w * w - 1];
  for (std::size_t p = 0; p < k; ++p)
    for (std::size_t a = p + 1; a < w; ++a) {
      const long double f = M[a * w + p] / M[p * w + p];
      for (std::size_t b = p; b < w; ++b) M[a * w + b] -= f * M[p * w + b];
    }
  return 1.0L - M[w * w - 1] / sst;
}

std::vector<double> Centred(const plan::SearchPlan& plan) {
  const std::size_t m = static_cast<std::size_t>(plan.n) + 1, w = plan.gramStride;
  const double* G = plan.fitGram.data();
  std::vector<double> c(m * m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) c[i * m + j] = G[(i + 1) * w + (j + 1)] - G[i + 1] * G[j + 1] / plan.N;
  c[m * m - 1] = plan.sst;
  return c;
}

// The exact route's score of one selection: the literal search over just those columns.
double ExactScore(const Columns& columns, const std::vector<int>& sel, const std::vector<double>& y) {
  Columns chosen;
  for (int c : sel) chosen.push_back(columns[static_cast<std::size_t>(c)]);
  testing::FakeArrays a;
  a.input = testing::Table(chosen);
  *a.targets = testing::Doubles(y);
  *a.forecasts = testing::Untouched(y.size());
  *a.weights = testing::Untouched(sel.size() + 1);
  *a.columns = testing::Untouched(sel.size());
  return testing::RunSearch(SearchRoute::kLiteral, a, 0.0, static_cast<std::int32_t>(sel.size()), 1.0).rMax;
}

// Every selection of k of the columns: its exact-route score (where it has one) within
// `bound` of its true fit ratio. Returns the largest error as a share of the bound.
double ExpectExactRouteWithinBound(const Columns& columns, const std::vector<double>& y, int k, double bound) {
  const int n = static_cast<int>(columns.size());
  double worst = 0.0;
  std::vector<int> sel(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) sel[static_cast<std::size_t>(i)] = i;
  for (;;) {
    const double exact = ExactScore(columns, sel, y);
    const double truth = static_cast<double>(TrueRatio(columns, sel, y));
    if (exact > 0.0) {
      EXPECT_LE(std::fabs(exact - truth), bound) << exact << " vs " << truth;
      worst = std::max(worst, std::fabs(exact - truth) / bound);
    }
    int i = k - 1;
    while (i >= 0 && sel[static_cast<std::size_t>(i)] == n - k + i) --i;
    if (i < 0) return worst;
    ++sel[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < k; ++j) sel[static_cast<std::size_t>(j)] = sel[static_cast<std::size_t>(j - 1)] + 1;
  }
}

// Columns offset from zero by up to `offset` times their spread: the bound grows with the
// offset, and so does the exact route's error, which must stay inside it.
TEST(ScoreErrorBounds, CoverTheExactRouteOnEverySelection) {
  testing::Random r(41);
  int proven = 0, refused = 0;
  double worst = 0.0;  // the largest error seen, as a share of its bound
  for (double offset : {0.0, 3.0, 10.0, 30.0}) {
    for (int trial = 0; trial < 6; ++trial) {
      const int n = 7, k = 2 + trial % 3, N = 12 + 5 * trial;
      Columns columns(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
      for (std::size_t j = 0; j < columns.size(); ++j)
        for (double& v : columns[j]) v = r.Uniform(-1, 1) + (j % 2 ? offset : 0.0);
      std::vector<double> y(static_cast<std::size_t>(N));
      for (int i = 0; i < N; ++i)
        y[static_cast<std::size_t>(i)] = 5.0 + columns[1][static_cast<std::size_t>(i)] - columns[2][static_cast<std::size_t>(i)] + 0.5 * r.Uniform(-1, 1);
      plan::SearchTable table;
      const plan::SearchPlan plan = testing::FitRatioPlan(columns, y, k, table);
      const bounds::ScoreErrorBounds bounds = bounds::BoundScoreErrors(plan, Centred(plan));
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " k=" << k << " N=" << N);
      if (!bounds.proven) {
        ++refused;
        continue;
      }
      ++proven;
      EXPECT_GT(bounds.exactRoute, 0.0);
      EXPECT_GT(bounds.estimates, 0.0);
      worst = std::max(worst, ExpectExactRouteWithinBound(columns, y, k, bounds.exactRoute));
    }
  }
  // Well-conditioned data are proven; far from zero the bound says too little.
  EXPECT_GE(proven, 6);
  EXPECT_GE(refused, 1);
  std::printf("largest exact-route error: %.3g of its bound\n", worst);
}

// Selections of eight to ten columns of Gaussian noise that share a common factor, so
// that the determinants are bounded by the last pivots: the exact route's score of every
// selection lies within the bound of the true fit ratio.
TEST(ScoreErrorBounds, CoverTheExactRouteOnWideSelections) {
  testing::Random r(43);
  int proven = 0;
  double worst = 0.0;
  for (double loading : {0.0, 0.3, 0.6}) {
    for (int k = 8; k <= 10; ++k) {
      const int n = 11, N = 30 + 10 * (k - 8);
      Columns columns(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
      std::vector<double> y(static_cast<std::size_t>(N));
      for (int i = 0; i < N; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        const double common = r.Normal();
        for (auto& c : columns) c[si] = r.Normal() + loading * common;
        y[si] = columns[3][si] - 0.5 * columns[7][si] + r.Normal();
      }
      plan::SearchTable table;
      const plan::SearchPlan plan = testing::FitRatioPlan(columns, y, k, table);
      const bounds::ScoreErrorBounds bounds = bounds::BoundScoreErrors(plan, Centred(plan));
      SCOPED_TRACE(::testing::Message() << "loading " << loading << " k=" << k << " N=" << N);
      if (!bounds.proven) continue;
      ++proven;
      worst = std::max(worst, ExpectExactRouteWithinBound(columns, y, k, bounds.exactRoute));
    }
  }
  EXPECT_GE(proven, 6);  // of nine; the others refused
  std::printf("largest exact-route error on wide selections: %.3g of its bound\n", worst);
}

// The cofactor route has no correct digit on the Longley series: nothing can be proven.
TEST(ScoreErrorBounds, RefuseTheLongleySeries) {
  const auto& rows = testing::kLongleyRows;
  Columns columns(6);
  std::vector<double> y;
  for (const auto& row : rows) {
    y.push_back(row[0]);
    for (std::size_t j = 0; j < 6; ++j) columns[j].push_back(row[j + 1]);
  }
  for (int k = 1; k <= 5; ++k) {
    plan::SearchTable table;
    const plan::SearchPlan plan = testing::FitRatioPlan(columns, y, k, table);
    EXPECT_FALSE(bounds::BoundScoreErrors(plan, Centred(plan)).proven) << k;
  }
}

}  // namespace
}  // namespace tarnix
