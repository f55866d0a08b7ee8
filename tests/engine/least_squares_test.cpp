/*
 * Checks the least-squares solve and the linear forecast on problems small enough to work by hand.
 * Design copies each input into its own row from 1 up and leaves row 0 and column 0 free;
 * LeastSquares then sets row 0 to ones for the intercept, which the tests confirm after both
 * solved and singular systems.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/regression.h"

namespace tarnix {
namespace {

// Design matrix with the given input rows (1 … m) over N observations, targets 1-based.
CRowMatrix Design(const std::vector<std::vector<double>>& inputs, int N) {
  CRowMatrix X;
  AllocateMatrix(X, static_cast<int>(inputs.size()) + 1, N + 1);
  for (std::size_t v = 0; v < inputs.size(); ++v)
    for (int k = 0; k < N; ++k) X[static_cast<int>(v) + 1][k + 1] = inputs[v][static_cast<std::size_t>(k)];
  return X;
}

TEST(LeastSquares, WorkedExampleGivesExactBits) {
  CRowMatrix X = Design({{1, 2, 3, 4}}, 4);
  const double y[] = {0, 2, 4, 5, 8};
  std::vector<double> w;
  ASSERT_EQ(LeastSquares(X, y, w, 1, 4), 1);
  ASSERT_EQ(w.size(), 2u);
  // The normal matrix is [4 10; 10 30] with right side (19, 57) and determinant 20, so the
  // intercept is (30*19 - 10*57)/20 = 0 and the slope (4*57 - 10*19)/20 = 1.9.
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1], 1.9000000000000004);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(X[0][k], 1.0);
}

TEST(LeastSquares, SingularSystemsGiveNoWeights) {
  const double y[] = {0, 1, 2, 3};
  // Starts non-empty so that the clearing on failure is visible.
  std::vector<double> w = {9, 9};
  CRowMatrix X = Design({{1, 2, 3}, {2, 4, 6}}, 3);  // collinear columns: determinant exactly 0
  EXPECT_EQ(LeastSquares(X, y, w, 2, 3), 0);
  EXPECT_TRUE(w.empty());
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(X[0][k], 1.0);

  CRowMatrix none = Design({{}}, 0);  // N = 0: an all-zero normal matrix
  EXPECT_EQ(LeastSquares(none, y, w, 1, 0), 0);
}

TEST(LeastSquares, InterceptOnlyFitGivesTheMean) {
  CRowMatrix X = Design({}, 4);
  const double y[] = {0, 2, 4, 5, 8};
  std::vector<double> w;
  ASSERT_EQ(LeastSquares(X, y, w, 0, 4), 1);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], 4.75);
}

TEST(LeastSquares, FitsOnlyTheLeadingObservations) {
  // The first three points lie on y = 1 + 2x; the fourth would pull the fit far off if N = 3 were
  // ignored.
  CRowMatrix X = Design({{1, 2, 3, 100}}, 4);
  const double y[] = {0, 3, 5, 7, -50};
  std::vector<double> w;
  ASSERT_EQ(LeastSquares(X, y, w, 1, 3), 1);
  EXPECT_NEAR(w[0], 1.0, 1e-12);
  EXPECT_NEAR(w[1], 2.0, 1e-12);
}

TEST(LinearForecast, AppliesInterceptThenWeights) {
  const double x[] = {3, 4};
  const double w[] = {1, 0.5, 2};
  double f = 0;
  // 1 + 0.5*3 + 2*4 = 10.5.
  EXPECT_EQ(LinearForecast(x, 2, w, f), 1);
  EXPECT_EQ(f, 10.5);
  LinearForecast(x, 0, w, f);
  EXPECT_EQ(f, 1.0);
  LinearForecast(x, -3, w, f);
  EXPECT_EQ(f, 1.0);
}

}  // namespace
}  // namespace tarnix
