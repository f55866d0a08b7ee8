/*
 * Checks the shape, zeroing and release of row matrices. AllocateMatrix(m, M, N) must give M + 1
 * rows, each with N + 2 readable zeros, whatever the matrix held before.
 */
#include <gtest/gtest.h>

#include "engine/row_matrix.h"

namespace tarnix {
namespace {

TEST(RowMatrix, AllocateGivesCountRowsOfZeroedSpareColumns) {
  CRowMatrix m;
  AllocateMatrix(m, 0, 0);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m[0][0], 0.0);
  EXPECT_EQ(m[0][1], 0.0);

  AllocateMatrix(m, 3, 5);
  ASSERT_EQ(m.Count(), 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(m[r][c], 0.0) << r << "," << c;
}

TEST(RowMatrix, ReallocationDropsOldContent) {
  CRowMatrix m;
  AllocateMatrix(m, 6, 6);
  m[5][5] = 42.0;
  AllocateMatrix(m, 2, 3);  // M = 2 variables over N = 3 observations: 4 rows of 6 doubles
  AllocateMatrix(m, 3, 4);
  ASSERT_EQ(m.Count(), 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(m[r][c], 0.0);
  ReleaseMatrix(m);
  EXPECT_EQ(m.Count(), 0);
  // Releasing an already empty matrix must leave it empty.
  ReleaseMatrix(m);
  EXPECT_EQ(m.Count(), 0);
}

}  // namespace
}  // namespace tarnix
