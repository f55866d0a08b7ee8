// The proven error bounds that the branch and bound prunes by: the eigenvalue bound is a
// lower bound and close to the truth, and the exact route's scores lie within the bound
// of the true fit ratios (computed here in extended precision) for every selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
      std::vector<int> sel(static_cast<std::size_t>(k));
      for (int i = 0; i < k; ++i) sel[static_cast<std::size_t>(i)] = i;
      for (;;) {
        const double exact = ExactScore(columns, sel, y);
        const double truth = static_cast<double>(TrueRatio(columns, sel, y));
        if (exact > 0.0) {
          EXPECT_LE(std::fabs(exact - truth), bounds.exactRoute) << exact << " vs " << truth;
          worst = std::max(worst, std::fabs(exact - truth) / bounds.exactRoute);
        }
        int i = k - 1;
        while (i >= 0 && sel[static_cast<std::size_t>(i)] == n - k + i) --i;
        if (i < 0) break;
        ++sel[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < k; ++j) sel[static_cast<std::size_t>(j)] = sel[static_cast<std::size_t>(j - 1)] + 1;
      }
    }
  }
  // Well-conditioned data are proven; far from zero the bound says too little.
  EXPECT_GE(proven, 6);
  EXPECT_GE(refused, 1);
  std::printf("largest exact-route error: %.3g of its bound\n", worst);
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
