// Determinant and inverse by cofactors, with every distinct sub-determinant taken once.
//
// The Laplace expansion along the first row meets, at depth d, the determinant of a
// trailing run of rows and some set of columns. Inside a cofactor of the inverse the rows
// are a trailing run minus the cofactor's row. So a sub-determinant is named by the set
// of its columns (a bit mask) and by which of these row sets it uses; the tables below
// hold each one once, filled in increasing mask order so that every entry's sub-entries
// exist before it. Each entry is expanded exactly as the recursion does it: columns in
// increasing order, an entry of the expanded row that is 0.0 or not a number skipped,
// result = (a × d) × sign + result, the sign flipping after every column, and a
// one-column determinant being the element itself. The bits are therefore those of the
// literal recursion, at O(n²·2ⁿ) for an inverse instead of O(n·n!).
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/numeric_rules.h"
#include "engine/regression.h"

namespace tarnix {

const int kExactInverseMaxOrder = 17;

namespace {

inline int LowestBit(std::uint32_t m) { return __builtin_ctz(m); }
inline int BitCount(std::uint32_t m) { return __builtin_popcount(m); }

// Expands the columns of `mask` along `row` (1-based column storage), taking each
// sub-determinant of one column fewer from `sub`.
inline double Expand(const double* row, std::uint32_t mask, const double* sub) {
  double result = 0.0;
  double sign = 1.0;
  for (std::uint32_t m = mask; m != 0; m &= m - 1) {
    const int c = LowestBit(m);
    const double a = row[c + 1];
    if (!ZeroOrNaN(a)) result = (a * sub[mask ^ (std::uint32_t{1} << c)]) * sign + result;
    sign = -sign;
  }
  return result;
}

// table[mask] = determinant of rows n − s + 1 … n (s = columns in mask), every size
// 1 … maxSize. A one-column entry is the element of row n itself.
void FillTrailingTable(const CRowMatrix& a, int n, int maxSize, std::vector<double>& table) {
  const std::uint32_t end = std::uint32_t{1} << n;
  table.assign(end, 0.0);
  for (std::uint32_t mask = 1; mask < end; ++mask) {
    const int s = BitCount(mask);
    if (s > maxSize) continue;
    const double* row = a[n - s + 1];
    table[mask] = s == 1 ? row[LowestBit(mask) + 1] : Expand(row, mask, table.data());
  }
}

// table[mask] for the rows {n − s, …, n} without row `skip` (s = columns in mask), for
// the sizes n − skip + 1 … n − 1; smaller sets lie wholly below `skip` and come from the
// trailing table.
void FillSkipTable(const CRowMatrix& a, int n, int skip, const std::vector<double>& trailing,
                   std::vector<double>& table) {
  const std::uint32_t end = std::uint32_t{1} << n;
  const int low = n - skip + 1;
  table.resize(end);
  for (std::uint32_t mask = 1; mask < end; ++mask) {
    const int s = BitCount(mask);
    if (s < low || s > n - 1) continue;
    const double* row = a[n - s];
    if (s == 1) {
      table[mask] = row[LowestBit(mask) + 1];
    } else {
      const double* sub = s - 1 >= low ? table.data() : trailing.data();
      table[mask] = Expand(row, mask, sub);
    }
  }
}

// --- orders above the exact route: pivoted elimination --------------------------------

std::vector<double> Dense(const CRowMatrix& a, int n) {
  std::vector<double> d(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d[static_cast<std::size_t>(i) * n + j] = a[i + 1][j + 1];
  return d;
}

// Gauss-Jordan with partial pivoting on [A | I]. Returns the determinant (0.0 when a
// pivot is exactly zero); fills inv when given and the matrix is not singular.
double Eliminate(const CRowMatrix& a, int n, std::vector<double>* inv) {
  std::vector<double> m = Dense(a, n);
  std::vector<double> e;
  if (inv) {
    e.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) e[static_cast<std::size_t>(i) * n + i] = 1.0;
  }
  auto at = [n](std::vector<double>& v, int r, int c) -> double& {
    return v[static_cast<std::size_t>(r) * n + c];
  };
  double det = 1.0;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    double best = std::fabs(at(m, col, col));
    for (int r = col + 1; r < n; ++r) {
      const double v = std::fabs(at(m, r, col));
      if (v > best) { best = v; pivot = r; }
    }
    if (ZeroOrNaN(at(m, pivot, col))) return 0.0;
    if (pivot != col) {
      det = -det;
      for (int c = 0; c < n; ++c) std::swap(at(m, pivot, c), at(m, col, c));
      if (inv) for (int c = 0; c < n; ++c) std::swap(at(e, pivot, c), at(e, col, c));
    }
    const double p = at(m, col, col);
    det *= p;
    for (int r = inv ? 0 : col + 1; r < n; ++r) {
      if (r == col) continue;
      const double f = at(m, r, col) / p;
      if (f == 0.0) continue;
      for (int c = col; c < n; ++c) at(m, r, c) -= f * at(m, col, c);
      if (inv) for (int c = 0; c < n; ++c) at(e, r, c) -= f * at(e, col, c);
    }
  }
  if (inv && !ZeroOrNaN(det)) {
    for (int r = 0; r < n; ++r) {
      const double p = at(m, r, r);
      for (int c = 0; c < n; ++c) at(e, r, c) /= p;
    }
    *inv = std::move(e);
  }
  return det;
}

}  // namespace

void Determinant(const CRowMatrix& matrix, double& result) {
  const int n = matrix.Count() - 1;
  if (n == 1) {
    result = matrix[1][1];
  } else if (n < 1) {
    result = 0.0;
  } else if (n <= kExactInverseMaxOrder) {
    std::vector<double> table;
    FillTrailingTable(matrix, n, n, table);
    result = table[(std::uint32_t{1} << n) - 1];
  } else {
    result = Eliminate(matrix, n, nullptr);
  }
}

bool Invert(const CRowMatrix& matrix, CRowMatrix& inverse) {
  const int n = matrix.Count() - 1;
  if (n < 1) {
    ReleaseMatrix(inverse);
    return false;
  }
  AllocateMatrix(inverse, n, n);
  if (n > kExactInverseMaxOrder) {
    std::vector<double> inv;
    const double det = Eliminate(matrix, n, &inv);
    if (ZeroOrNaN(det) || inv.empty()) {
      ReleaseMatrix(inverse);
      return false;
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) inverse[i + 1][j + 1] = inv[static_cast<std::size_t>(i) * n + j];
    return true;
  }

  std::vector<double> trailing;
  FillTrailingTable(matrix, n, n, trailing);
  const std::uint32_t full = (std::uint32_t{1} << n) - 1;
  const double det = trailing[full];
  if (ZeroOrNaN(det)) {
    ReleaseMatrix(inverse);
    return false;
  }
  if (n == 1) {
    inverse[1][1] = 1.0 / det;
    return true;
  }
  std::vector<double> skipped;
  for (int i = 1; i <= n; ++i) {
    const std::vector<double>* table = &trailing;
    if (i > 1) {
      FillSkipTable(matrix, n, i, trailing, skipped);
      table = &skipped;
    }
    for (int j = 1; j <= n; ++j) {
      const double s = (i + j) % 2 == 0 ? 1.0 : -1.0;
      const double minor = (*table)[full ^ (std::uint32_t{1} << (j - 1))];
      inverse[j][i] = (s / det) * minor;
    }
  }
  return true;
}

int InvertMatrix(const CRowMatrix& matrix, CRowMatrix& inverse) {
  return Invert(matrix, inverse) ? 1 : 0;
}

}  // namespace tarnix
