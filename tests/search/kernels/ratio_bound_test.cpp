// The pruning of the fast search: the fit-ratio bound never falls below the sum it bounds,
// and no selection that beats the best by a hair is skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/regression.h"
#include "search/fit_subset.h"
#include "search/kernels/ratio_bound.h"
#include "search_run.h"

namespace tarnix {
namespace {

using testing::Random;

// Σ (f − mean)² as the subset fit forms it.
double LiteralRatioSum(const std::vector<std::vector<double>>& x, const std::vector<double>& w, double mean) {
  const int k = static_cast<int>(w.size()) - 1;
  double ssr = 0.0;
  std::vector<double> row(static_cast<std::size_t>(k));
  for (std::size_t t = 0; t < x[0].size(); ++t) {
    for (int j = 0; j < k; ++j) row[static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(j)][t];
    double f = 0.0;
    LinearForecast(row.data(), k, w.data(), f);
    const double d = f - mean;
    ssr = d * d + ssr;
  }
  return ssr;
}

TEST(RatioSumUpperBounds, NeverBelowTheSumAndCloseAboveIt) {
  Random r(31);
  for (int trial = 0; trial < 3000; ++trial) {
    const int k = 1 + r.Below(6);
    const int N = 1 + r.Below(300);
    const int style = r.Below(5);
    // Offsets make the sums cancel; tiny scales bring products near underflow, and below
    // 10⁻¹⁵⁴ (style 4) the products of the sums underflow while the weights, ~10¹⁵⁸, bring
    // the forecasts back to ~1. One more column than k, so that the two lanes can differ
    // in their last column.
    const double tiny = style == 4 ? 1e-158 : style == 3 ? 1e-150 : 1.0;
    const double scale = style >= 3 ? tiny : std::pow(10.0, r.Uniform(-3, 3));
    const double offset = style == 1 ? r.Uniform(-1e4, 1e4) : 0.0;
    std::vector<std::vector<double>> x(static_cast<std::size_t>(k) + 1, std::vector<double>(static_cast<std::size_t>(N)));
    for (auto& c : x)
      for (double& v : c) v = offset + scale * (style == 2 ? std::round(r.Uniform(-3, 3)) : r.Uniform(-1, 1));
    // Two lanes' weights, interleaved as the search keeps them.
    std::vector<double> w(2 * (static_cast<std::size_t>(k) + 1));
    for (double& v : w) v = r.Uniform(-2, 2) * (style == 1 ? 1e-3 : 1.0) / tiny;
    if (style == 4) w[0] = w[1] = r.Uniform(-2, 2);  // the intercepts as the forecasts
    const double mean = style == 1 ? r.Uniform(-10, 10) : r.Uniform(-1, 1);

    // The sums over z = (1, x) that the search keeps.
    const std::size_t b = static_cast<std::size_t>(k) + 2;
    std::vector<double> gram(b * b, 0.0);
    for (int t = 0; t < N; ++t) {
      std::vector<double> z(b, 1.0);
      for (std::size_t j = 0; j + 1 < b; ++j) z[j + 1] = x[j][static_cast<std::size_t>(t)];
      for (std::size_t i = 0; i < b; ++i)
        for (std::size_t j = 0; j < b; ++j) gram[i * b + j] = gram[i * b + j] + z[j] * z[i];
    }
    std::vector<double> norms(b);
    for (std::size_t i = 0; i < b; ++i) norms[i] = std::sqrt(gram[i * b + i]);
    // Lane 0 selects columns 0 … k − 1, lane 1 the same but column k for the last.
    std::vector<std::size_t> indexA(static_cast<std::size_t>(k) + 1), indexB(indexA.size());
    for (std::size_t i = 0; i <= static_cast<std::size_t>(k); ++i) indexA[i] = indexB[i] = i;
    indexB[static_cast<std::size_t>(k)] = static_cast<std::size_t>(k) + 1;
    kernels::RatioBoundSums sums{gram.data(), b, norms.data(), N, mean};
    kernels::RatioBoundTerms(sums, k);
    double bounds[2];
    kernels::RatioSumUpperBounds(sums, indexA.data(), indexB.data(), w.data(), 2, k, bounds);
    for (int l = 0; l < 2; ++l) {
      std::vector<std::vector<double>> columns(x.begin(), x.begin() + k);
      if (l == 1) columns.back() = x[static_cast<std::size_t>(k)];
      std::vector<double> weights;
      for (int p = 0; p <= k; ++p) weights.push_back(w[2 * static_cast<std::size_t>(p) + static_cast<std::size_t>(l)]);
      const double ssr = LiteralRatioSum(columns, weights, mean);
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " lane " << l << " k=" << k << " N=" << N << " style " << style);
      ASSERT_GE(bounds[l], ssr);
      if (style == 0) {
        EXPECT_LE(bounds[l], ssr * (1 + 1e-9) + 1e-280);
      }
    }
  }
}

// Columns 0 and `late` agree on the fitted share, so their weights agree bit for bit; on
// the held-out observations the forecasts of column 0 hit the targets exactly except at
// the last one, where column `late` comes a little closer (mode 1, 3) or a little farther
// from the mean (mode 0). Every other column is noise. Column `late` lies in a later
// window than column 0, so column 0's score is the bar it is measured against, and it
// wins by a hair: pruning must let it through.
testing::FakeArrays HairsBreadth(std::int32_t mode, int late, int N, int fitted) {
  Random r(41);
  const int n = late + 20;
  std::vector<std::vector<double>> c(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  for (auto& col : c)
    for (double& v : col) v = r.Uniform(-1, 1);
  std::vector<double> y(static_cast<std::size_t>(N));
  for (int t = 0; t < fitted; ++t) y[static_cast<std::size_t>(t)] = 1.5 + 2.0 * c[0][static_cast<std::size_t>(t)] + r.Uniform(-0.3, 0.3);
  for (int t = 0; t < fitted; ++t) c[static_cast<std::size_t>(late)][static_cast<std::size_t>(t)] = c[0][static_cast<std::size_t>(t)];

  // Column 0's weights, from the fitted share only.
  testing::Members m;
  m.scoreMode = mode;
  SearchMembers view = m.View();
  testing::Rows rows({c[0]});
  std::vector<double> w(2), f(static_cast<std::size_t>(N));
  double score = 0, fraction = static_cast<double>(fitted) / N;
  EXPECT_EQ(FitSubset(view, rows.get(), 1, N, y.data(), w.data(), score, f.data(), fraction), 1);
  for (int t = fitted; t < N; ++t) {
    c[static_cast<std::size_t>(late)][static_cast<std::size_t>(t)] = c[0][static_cast<std::size_t>(t)];
    LinearForecast(&c[0][static_cast<std::size_t>(t)], 1, w.data(), y[static_cast<std::size_t>(t)]);
  }
  const std::size_t last = static_cast<std::size_t>(N) - 1;
  if (mode == 0) {
    // Column `late` forecasts the last observation a little farther from the mean.
    c[static_cast<std::size_t>(late)][last] = c[0][last] + (c[0][last] > 0 ? 1e-4 : -1e-4) * (w[1] > 0 ? 1 : -1);
  } else {
    // Column 0 misses the last target by 1e-3; column `late` hits it.
    const double target = y[last] + 1e-3;
    y[last] = target;
    c[static_cast<std::size_t>(late)][last] = (target - w[0]) / w[1];
  }
  testing::FakeArrays a;
  a.input = testing::Table(c);
  *a.targets = testing::Doubles(y);
  *a.forecasts = testing::Untouched(static_cast<std::size_t>(N));
  *a.weights = testing::Untouched(2);
  *a.columns = testing::Untouched(1);
  return a;
}

TEST(FastSearch, LetsThroughASelectionThatWinsByAHair) {
  // Window one holds columns 0 … 255; the checks of a partial sum come every 128
  // observations, the last of them at 256, after which only the last observation adds.
  const int N = 320, fitted = 256;
  for (std::int32_t mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    const testing::FakeArrays a = HairsBreadth(mode, 300, N, fitted);
    const double fraction = static_cast<double>(fitted) / N;
    const testing::SearchRun literal = testing::RunSearch(SearchRoute::kLiteral, a, mode, 1, fraction);
    ASSERT_EQ((*literal.arrays.columns)[0].value, 300.0);  // the late column does win
    for (int threads : {1, 4}) {
      const testing::SearchRun fast = testing::RunSearch(SearchRoute::kFast, a, mode, 1, fraction, -1, threads);
      EXPECT_EQ(*fast.arrays.columns, *literal.arrays.columns);
      EXPECT_EQ(testing::Bits(fast.rMax), testing::Bits(literal.rMax));
      EXPECT_EQ(*fast.arrays.forecasts, *literal.arrays.forecasts);
      EXPECT_EQ(*fast.arrays.weights, *literal.arrays.weights);
    }
  }
}

}  // namespace
}  // namespace tarnix
