/*
 * Checks FitSubset, which fits a linear model with an intercept on the leading share of the
 * observations and scores it over all of them. FitRun supplies the buffers and gathers the
 * outputs; most tests set a score mode on a new Members, call it, then compare weights, forecasts
 * and score. A result of 0 comes with score -0.1, but so does a successful fit whose mode yields
 * no measure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "search/fit_subset.h"
#include "search_fixtures.h"

namespace tarnix {
namespace {

using testing::Bits;
using testing::Members;
using testing::Random;
using testing::Rows;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Indexed [column][observation]. The fixed seed makes a failing case repeatable, and N = 0 gives k
// empty columns.
std::vector<std::vector<double>> RandomColumns(int k, int N, std::uint64_t seed) {
  Random r(seed);
  std::vector<std::vector<double>> c(static_cast<std::size_t>(k), std::vector<double>(static_cast<std::size_t>(N)));
  for (auto& col : c)
    for (double& v : col) v = r.Uniform(-5, 5);
  return c;
}

struct Fit {
  int result;
  double score;
  std::vector<double> weights, forecasts;
};

// Weights (k + 1 with the intercept) and forecasts start at 42.0, so a test can tell whether
// FitSubset wrote them. The fraction goes by reference because the call may clamp it, and the
// caller checks the value left behind.
Fit FitRun(Members& m, const std::vector<std::vector<double>>& columns, const std::vector<double>& targets,
        double& fraction) {
  const int k = static_cast<int>(columns.size());
  const int N = static_cast<int>(targets.size());
  // With no columns, one column of zeros takes their place so the rows still cover N observations,
  // while k stays 0.
  Rows rows(columns.empty() ? std::vector<std::vector<double>>{std::vector<double>(targets.size())} : columns);
  Fit f{0, 0.0, std::vector<double>(static_cast<std::size_t>(k) + 1, 42.0), std::vector<double>(targets.size(), 42.0)};
  SearchMembers view = m.View();
  f.result = FitSubset(view, rows.get(), k, N, targets.data(), f.weights.data(), f.score, f.forecasts.data(), fraction);
  return f;
}

TEST(FitSubset, RefusesFitsWithFewerFittedObservationsThanWeights) {
  struct Case {
    int N, k;
    double fraction;
    bool fits;
    double fractionAfter;
  };
  // A fit needs k + 1 ≤ fraction × N: with N = 3 and fraction 1, k = 2 asks for 3 weights and
  // passes, k = 3 asks for 4 and is refused. NaN becomes 1 like values above 1; zero and negative
  // fractions stay as given.
  const Case cases[] = {
      {10, 4, 0.55, true, 0.55},  // 5 ≤ 5.5
      {10, 4, 0.5, true, 0.5},    // 5 ≤ 5
      {10, 4, 0.45, false, 0.45}, // 5 > 4.5
      {10, 1, 1.7, true, 1.0},    // clamped through the reference
      {10, 1, kNaN, true, 1.0},
      {10, 1, 0.0, false, 0.0},
      {10, 1, -2.0, false, -2.0},
      {10, 1, -kInf, false, -kInf},
      {0, 1, -kInf, false, -kInf},  // 0 × −inf is not a number: refused
      {3, 2, 1.0, true, 1.0},
      {3, 3, 1.0, false, 1.0},
      {5, 0, 0.2, true, 0.2},  // the intercept alone, fitted on one observation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N=" << c.N << " k=" << c.k << " fraction=" << c.fraction);
    Members m;
    m.scoreMode = 1;
    const auto columns = RandomColumns(c.k, c.N, 7);
    std::vector<double> targets = RandomColumns(1, c.N, 8)[0];
    double fraction = c.fraction;
    const Fit f = FitRun(m, columns, targets, fraction);
    EXPECT_EQ(f.result, c.fits ? 1 : 0);
    EXPECT_EQ(Bits(fraction), Bits(c.fractionAfter));
    EXPECT_TRUE(m.weightList.empty());
    if (c.fits) {
      EXPECT_EQ(m.checkValue, 0.0);
      EXPECT_GE(f.score, 0.0);
      EXPECT_NE(f.forecasts.empty() ? 0.0 : f.forecasts[0], 42.0);
    } else {
      EXPECT_EQ(f.score, -0.1);
      EXPECT_EQ(m.checkValue, 3.5);
      for (double w : f.weights) EXPECT_EQ(w, 42.0);
      for (double v : f.forecasts) EXPECT_EQ(v, 42.0);
    }
  }
}

TEST(FitSubset, NegativeSizesAreRefused) {
  Members m;
  double fraction = 1.0;
  const std::vector<double> targets = {1, 2, 3};
  const double* rows[3] = {targets.data(), targets.data(), targets.data()};
  double score = 0;
  double w[4], f[3];
  SearchMembers view = m.View();
  // With k = -1 the weight count is 0, and 0 ≤ 3 would pass the size rule, so a negative k must be
  // refused in its own right.
  EXPECT_EQ(FitSubset(view, rows, -1, 3, targets.data(), w, score, f, fraction), 0);
  EXPECT_EQ(FitSubset(view, rows, 1, -3, targets.data(), w, score, f, fraction), 0);
  EXPECT_EQ(score, -0.1);
}

TEST(FitSubset, FitsOnTheLeadingShareAndScoresEveryObservation) {
  // The first six observations lie on y = 1 + 2x; the last two are far off the line.
  const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> y = {1, 3, 5, 7, 9, 11, 100, -100};
  Members m;
  m.scoreMode = 3;
  // 0.75 × 8 = 6 observations are fitted. The line then forecasts 13 and 15 against 100 and -100,
  // misses of 87 and 115, which mode 3 adds without dividing.
  double fraction = 0.75;
  const Fit f = FitRun(m, {x}, y, fraction);
  ASSERT_EQ(f.result, 1);
  EXPECT_NEAR(f.weights[0], 1.0, 1e-12);
  EXPECT_NEAR(f.weights[1], 2.0, 1e-12);
  EXPECT_NEAR(f.forecasts[6], 13.0, 1e-12);
  EXPECT_NEAR(f.forecasts[7], 15.0, 1e-12);
  EXPECT_NEAR(f.score, 87.0 + 115.0, 1e-9);  // only the held-out observations miss
}

TEST(FitSubset, ScoresByEveryMode) {
  // The worked example: forecasts 1.9, 3.8, 5.7, 7.6 of targets 2, 4, 5, 8.
  const std::vector<double> x = {1, 2, 3, 4};
  const std::vector<double> y = {2, 4, 5, 8};
  struct Case {
    std::int32_t mode;
    double score;
  };
  // The misses 0.1, 0.2, 0.7 and 0.4 sum to 1.4, which mode 1 divides by 4. Mode 0 divides the
  // forecasts' squared spread about the target mean 4.75 by the targets' own, and mode 2 averages
  // 5, 5, 14 and 5 percent. Modes 5 and -1 have no measure, yet the fit succeeds.
  const Case cases[] = {
      {0, 18.05 / 18.75}, {1, 1.4 / 4}, {2, 29.0 / 4}, {3, 1.4}, {4, 1.4}, {5, -0.1}, {-1, -0.1},
  };
  double sae = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Members m;
    m.scoreMode = c.mode;
    double fraction = 1.0;
    const Fit f = FitRun(m, {x}, y, fraction);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.weights[0], 0.0);
    // Exact comparison on purpose: this is not the double nearest 1.9, so a solve that rounds in
    // another order fails here.
    EXPECT_EQ(f.weights[1], 1.9000000000000004);
    EXPECT_NEAR(f.forecasts[2], 5.7, 1e-12);
    EXPECT_NEAR(f.score, c.score, 1e-12);
    if (c.mode == 3) sae = f.score;
    if (c.mode == 4) {
      EXPECT_EQ(Bits(f.score), Bits(sae));
    }
    if (c.score == -0.1) {
      EXPECT_EQ(f.score, -0.1);
    }
    EXPECT_EQ(m.checkValue, 0.0);
  }
}

TEST(FitSubset, AnExactFitHasNoRatioAndNoPercentageError) {
  // x = 0, 1, 0, 1 and y = 1 + 2x solve without rounding: forecasts equal the targets.
  const std::vector<double> x = {0, 1, 0, 1};
  const std::vector<double> y = {1, 3, 1, 3};
  // Indexed by mode. Zero error is a valid score for modes 1, 3 and 4, while modes 0 and 2 report
  // -0.1 although the fit returns 1.
  const double expected[] = {-0.1, 0.0, -0.1, 0.0, 0.0};
  for (std::int32_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    Members m;
    m.scoreMode = mode;
    double fraction = 1.0;
    const Fit f = FitRun(m, {x}, y, fraction);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.forecasts, y);
    EXPECT_EQ(f.score, expected[mode]);
  }
}

TEST(FitSubset, PercentageErrorSkipsTargetsNotAboveZeroButDividesByAll) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  const std::vector<double> y = {2, -1, 5, 0, 9, 7};
  Members m;
  m.scoreMode = 2;
  double fraction = 1.0;
  const Fit f = FitRun(m, {x}, y, fraction);
  ASSERT_EQ(f.result, 1);
  double spe = 0;
  // Only the targets 2, 5, 9 and 7 add a term, but the sum is divided by 6. Terms are added in
  // observation order because the comparison below is exact.
  for (std::size_t i = 0; i < y.size(); ++i)
    if (y[i] > 0) spe = std::fabs(f.forecasts[i] - y[i]) / y[i] * 100.0 + spe;
  EXPECT_EQ(f.score, spe / 6);

  // With no target above zero the measure is undefined.
  Members none;
  none.scoreMode = 2;
  const Fit g = FitRun(none, {x}, {-2, -1, 0, 0, -9, -7}, fraction);
  ASSERT_EQ(g.result, 1);
  EXPECT_EQ(g.score, -0.1);
}

TEST(FitSubset, ASingularSystemFailsWithoutTouchingTheOutputs) {
  Members m;
  m.scoreMode = 1;
  double fraction = 1.0;
  // The second column is twice the first. Three weights on four observations pass the size rule,
  // so the failure comes from the solve.
  const Fit f = FitRun(m, {{1, 2, 3, 4}, {2, 4, 6, 8}}, {1, 2, 3, 5}, fraction);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.score, -0.1);
  EXPECT_EQ(m.checkValue, 3.5);
  EXPECT_TRUE(m.weightList.empty());
  for (double w : f.weights) EXPECT_EQ(w, 42.0);
  for (double v : f.forecasts) EXPECT_EQ(v, 42.0);
}

}  // namespace
}  // namespace tarnix
