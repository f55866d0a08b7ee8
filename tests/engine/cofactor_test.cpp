/*
 * Checks Determinant and InvertMatrix, first on small matrices worked by hand, then against a
 * literal expansion used as the reference. Elements are addressed from 1, so an inverse of order n
 * has a Count() of n + 1, and a failed inversion leaves a Count() of 0. RandomMatrix supplies
 * awkward inputs and SameBits decides equality for them. Above kExactInverseMaxOrder the product
 * with the original must come close to the identity instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/regression.h"
#include "literal_expansion.h"
#include "matrix_fixtures.h"

namespace tarnix {
namespace {

using testing::Bits;
using testing::Square;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double Det(const CRowMatrix& m) {
  // A value no test expects, so a Determinant that left its output unwritten would be noticed.
  double d = 123.0;
  Determinant(m, d);
  return d;
}

TEST(Determinant, WorkedExamples) {
  EXPECT_EQ(Det(Square({{1, 2}, {3, 4}})), -2.0);
  EXPECT_EQ(Det(Square({{0, 2}, {3, 4}})), -6.0);
  EXPECT_EQ(Det(Square({{kNaN, 2}, {3, 4}})), -6.0);  // a NaN in the expanded row is skipped
  // Along the first row: 2 * (3*2 - 2*1) - 0 + 1 * (1*1 - 3*1) = 8 - 2 = 6.
  EXPECT_EQ(Det(Square({{2, 0, 1}, {1, 3, 2}, {1, 1, 2}})), 6.0);
  EXPECT_EQ(Det(Square({{7.5}})), 7.5);
}

TEST(Determinant, OrderZeroIsZero) {
  CRowMatrix m;
  AllocateMatrix(m, 0, 0);
  EXPECT_EQ(Bits(Det(m)), Bits(0.0));
}

TEST(InvertMatrix, ThreeByThreeAdjugate) {
  CRowMatrix inv;
  ASSERT_EQ(InvertMatrix(Square({{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}), inv), 1);
  ASSERT_EQ(inv.Count(), 4);
  const double want[3][3] = {{2.0 / 3, 1.0 / 6, -0.5}, {0, 0.5, -0.5}, {-1.0 / 3, -1.0 / 3, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(inv[i + 1][j + 1], want[i][j], 1e-15) << i << j;
}

TEST(InvertMatrix, SingularLeavesEmptyInverse) {
  CRowMatrix inv;
  // Starts with a filled inverse, so the zero count shows that the failed call emptied it.
  AllocateMatrix(inv, 5, 5);
  EXPECT_EQ(InvertMatrix(Square({{1, 2}, {2, 4}}), inv), 0);
  EXPECT_EQ(inv.Count(), 0);
  EXPECT_EQ(InvertMatrix(Square({{0.0}}), inv), 0);
  // This NaN lies outside the first row and is not skipped: 1 * NaN - 1 * 1 is NaN, which is
  // reported like a singular matrix.
  EXPECT_EQ(InvertMatrix(Square({{1, 1}, {1, kNaN}}), inv), 0);  // NaN determinant
}

TEST(InvertMatrix, TinyDeterminantIsStillInverted) {
  CRowMatrix inv;
  // The determinant is 1e-300; no tolerance rounds it down to singular.
  ASSERT_EQ(InvertMatrix(Square({{1e-300, 0}, {0, 1}}), inv), 1);
  EXPECT_DOUBLE_EQ(inv[1][1], 1e300);
}

TEST(InvertMatrix, OrderOneGivesReciprocal) {
  CRowMatrix inv;
  ASSERT_EQ(InvertMatrix(Square({{4.0}}), inv), 1);
  EXPECT_EQ(inv[1][1], 0.25);
}

TEST(InvertMatrix, ReallocatesTheInverse) {
  CRowMatrix inv;
  AllocateMatrix(inv, 8, 8);
  ASSERT_EQ(InvertMatrix(Square({{1, 2}, {3, 4}}), inv), 1);
  EXPECT_EQ(inv.Count(), 3);
}

// Random matrices with zeros, NaNs, infinities, signed zeros and wide magnitudes: the
// memoised expansion must reproduce the literal one to the bit, value and singularity.
CRowMatrix RandomMatrix(std::mt19937_64& rng, int n, double zeroShare) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> e(-8, 8);
  CRowMatrix m;
  AllocateMatrix(m, n, n);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      // One draw picks the kind of element. With zeroShare 0.15, below 0.075 gives 0.0, then up to
      // 0.15 -0.0, up to 0.18 NaN, up to 0.19 infinity and up to 0.25 a rounded value; the rest
      // stay fractions of widely differing size.
      const double p = u(rng);
      double v = std::ldexp(u(rng) - 0.5, e(rng));
      if (p < zeroShare) v = (p < zeroShare / 2) ? 0.0 : -0.0;
      else if (p < zeroShare + 0.03) v = kNaN;
      else if (p < zeroShare + 0.04) v = std::numeric_limits<double>::infinity();
      else if (p < zeroShare + 0.10) v = std::round(v * 8);  // small integers: exact cancellations
      m[i][j] = v;
    }
  }
  return m;
}

// Two NaNs match whatever their bits; otherwise the bits decide, so 0.0 and -0.0 differ.
bool SameBits(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

TEST(CofactorExactness, MatchesLiteralExpansionBitForBit) {
  std::mt19937_64 rng(20261223);
  for (int n = 1; n <= 9; ++n) {
    // Expanding without shared minors takes on the order of n! products, 362,880 for n = 9, so the
    // larger orders get fewer trials.
    const int trials = n <= 6 ? 60 : (n <= 8 ? 6 : 2);
    for (int t = 0; t < trials; ++t) {
      const double zeroShare = n >= 8 ? 0.35 : (t % 3) * 0.15;
      CRowMatrix a = RandomMatrix(rng, n, zeroShare);
      double fast = 0.0, slow = 0.0;
      Determinant(a, fast);
      reference::LiteralDeterminant(a, slow);
      ASSERT_TRUE(SameBits(fast, slow)) << "order " << n << " trial " << t << ": " << fast << " vs " << slow;

      CRowMatrix fi, si;
      const int fr = InvertMatrix(a, fi);
      const int sr = reference::LiteralInvert(a, si);
      ASSERT_EQ(fr, sr) << "order " << n << " trial " << t;
      ASSERT_EQ(fi.Count(), si.Count());
      for (int i = 1; i < fi.Count(); ++i)
        for (int j = 1; j < fi.Count(); ++j)
          ASSERT_TRUE(SameBits(fi[i][j], si[i][j]))
              << "order " << n << " trial " << t << " at " << i << "," << j;
    }
  }
}

TEST(CofactorExactness, NormalMatricesMatchLiteralExpansion) {
  // Symmetric positive matrices as the solver builds them, the common case in practice.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> g(0.0, 3.0);
  for (int n = 2; n <= 8; ++n) {
    CRowMatrix a;
    AllocateMatrix(a, n, n);
    std::vector<std::vector<double>> x(n, std::vector<double>(20));
    for (auto& row : x) for (double& v : row) v = std::round(g(rng) * 100) / 100;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < 20; ++k) s = s + x[j][k] * x[i][k];
        a[i + 1][j + 1] = s;
      }
    CRowMatrix fi, si;
    ASSERT_EQ(InvertMatrix(a, fi), reference::LiteralInvert(a, si));
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) ASSERT_EQ(Bits(fi[i][j]), Bits(si[i][j])) << n << ":" << i << j;
  }
}

TEST(CofactorLargeOrders, EliminationInvertsAndDetectsSingular) {
  const int n = kExactInverseMaxOrder + 4;
  CRowMatrix a;
  AllocateMatrix(a, n, n);
  // The diagonal exceeds n while the other n - 1 entries of a row are at most 1/3 each, so the
  // matrix is strictly diagonally dominant and therefore invertible.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = (i == j ? n : 0.0) + 1.0 / (i + j);
  CRowMatrix inv;
  ASSERT_EQ(InvertMatrix(a, inv), 1);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += a[i][k] * inv[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  // Two equal rows make the matrix singular, while `inv` still holds the previous inverse that the
  // call must empty.
  for (int j = 1; j <= n; ++j) a[2][j] = a[1][j];
  EXPECT_EQ(InvertMatrix(a, inv), 0);
  EXPECT_EQ(inv.Count(), 0);
}

}  // namespace
}  // namespace tarnix
