/*
 * Computes determinants by expansion along row 1, and inverses as the adjugate over the
 * determinant, on 1-based matrices whose order is Count() - 1. LiteralInvert takes one determinant
 * of the whole matrix and then one for each minor.
 */
#include "literal_expansion.h"

namespace tarnix::reference {

void LiteralDeterminant(const CRowMatrix& a, double& result) {
  const int n = a.Count() - 1;
  if (n == 1) {
    result = a[1][1];
    return;
  }
  result = 0.0;
  double sign = 1.0;
  for (int col = 1; col <= n; ++col) {
    const double v = a[1][col];
    // A zero or NaN entry adds no term, yet the sign below still flips for its column.
    if (!(v == 0.0 || v != v)) {
      CRowMatrix minor;
      AllocateMatrix(minor, n - 1, n - 1);
      for (int k = 1; k <= n - 1; ++k)
        for (int j = 1; j <= n - 1; ++j) minor[k][j] = j < col ? a[k + 1][j] : a[k + 1][j + 1];
      double d = 0.0;
      LiteralDeterminant(minor, d);
      result = (a[1][col] * d) * sign + result;
      ReleaseMatrix(minor);
    }
    sign = -sign;
  }
}

int LiteralInvert(const CRowMatrix& a, CRowMatrix& inverse) {
  const int n = a.Count() - 1;
  AllocateMatrix(inverse, n, n);
  double det = 0.0;
  LiteralDeterminant(a, det);
  // A NaN determinant counts as singular too; on failure the caller gets a released matrix.
  if (det == 0.0 || det != det) {
    ReleaseMatrix(inverse);
    return 0;
  }
  if (n == 1) {  // the adjugate of order 1 is [1]
    inverse[1][1] = 1.0 / det;
    return 1;
  }
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      CRowMatrix minor;
      AllocateMatrix(minor, n - 1, n - 1);
      for (int r = 1; r <= n - 1; ++r)
        for (int c = 1; c <= n - 1; ++c)
          minor[r][c] = a[r < i ? r : r + 1][c < j ? c : c + 1];
      const double s = (i + j) % 2 == 0 ? 1.0 : -1.0;
      double d = 0.0;
      LiteralDeterminant(minor, d);
      // The indices are swapped because the adjugate is the transposed cofactor matrix. Dividing
      // before multiplying by d affects the rounding, so the order matters for a bitwise
      // comparison.
      inverse[j][i] = (s / det) * d;
    }
  }
  return 1;
}

}  // namespace tarnix::reference
