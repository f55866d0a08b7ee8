// The sums of the normal equations: every entry must be what its own scalar sum, terms
// added in observation order, gives, to the bit, however the work is vectorised; and the
// least-squares solve over a row table must give LeastSquares' weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/normal_sums.h"
#include "engine/regression.h"
#include "engine/row_matrix.h"

namespace tarnix {
namespace {

std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(AccumulateNormalSums, EveryEntryIsItsOwnScalarSumInObservationOrder) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  struct Case {
    std::size_t w, count, begin, end;
  };
  // Widths odd and even, counts that do and do not fill whole groups of observations,
  // row ranges that start past 0 or stop short of the last row.
  const Case cases[] = {{1, 1, 0, 1}, {2, 3, 0, 2}, {3, 4, 0, 3}, {5, 7, 0, 4}, {8, 9, 2, 7},
                        {11, 257, 0, 10}, {12, 64, 5, 6}, {33, 130, 0, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "w=" << c.w << " count=" << c.count << " rows " << c.begin << "-" << c.end);
    std::vector<double> rows(c.w * c.count);
    for (double& v : rows) {
      // Values of every scale, so that the order of the additions shows in the bits.
      v = value(random) * std::ldexp(1.0, static_cast<int>(random() % 60) - 30);
    }
    std::vector<double> acc(c.w * c.w), want(c.w * c.w);
    for (std::size_t e = 0; e < acc.size(); ++e) acc[e] = want[e] = value(random);  // sums under way
    AccumulateNormalSums(acc.data(), rows.data(), c.w, c.count, c.begin, c.end);
    for (std::size_t i = c.begin; i < c.end; ++i)
      for (std::size_t j = i; j < c.w; ++j)
        for (std::size_t t = 0; t < c.count; ++t)
          want[i * c.w + j] = want[i * c.w + j] + rows[t * c.w + j] * rows[t * c.w + i];
    for (std::size_t e = 0; e < acc.size(); ++e) ASSERT_EQ(Bits(acc[e]), Bits(want[e])) << "entry " << e;
  }
}

TEST(LeastSquaresOverRows, GivesTheWeightsOfTheDesignMatrixRoute) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-50, 50);
  for (int m : {0, 1, 3, 6}) {
    for (int N : {0, 2, 9, 600}) {
      SCOPED_TRACE(::testing::Message() << "m=" << m << " N=" << N);
      std::vector<std::vector<double>> table(static_cast<std::size_t>(N), std::vector<double>(static_cast<std::size_t>(m) + 1));
      std::vector<const double*> rows;
      std::vector<double> y(static_cast<std::size_t>(N) + 1), targets(static_cast<std::size_t>(N));
      CRowMatrix X;
      AllocateMatrix(X, m + 1, N + 1);
      for (int obs = 0; obs < N; ++obs) {
        for (int var = 0; var < m; ++var) X[var + 1][obs + 1] = table[obs][var] = value(random);
        targets[obs] = y[obs + 1] = value(random);
        rows.push_back(table[obs].data());
      }
      std::vector<double> byMatrix, byRows;
      const int a = LeastSquares(X, y.data(), byMatrix, m, N);
      const int b = LeastSquaresOverRows(rows.data(), targets.data(), byRows, m, N);
      ASSERT_EQ(a, b);
      ASSERT_EQ(byMatrix.size(), byRows.size());
      for (std::size_t i = 0; i < byRows.size(); ++i) EXPECT_EQ(Bits(byMatrix[i]), Bits(byRows[i])) << i;
    }
  }
}

}  // namespace
}  // namespace tarnix
