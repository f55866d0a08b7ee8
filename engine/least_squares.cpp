// Normal equations P·w = b with P = X·Xᵀ and b = X·y, solved through the cofactor inverse.
// Exhausted memory is not a singular system: std::bad_alloc propagates to the caller, which
// reports it as such.
//
// Every sum starts at 0.0 and adds its terms in increasing observation order, all formed
// together by AccumulateNormalSums (normal_sums.h), which the search's sums share; x·y and
// y·x are the same double, so P is filled symmetric.
#include <algorithm>
#include <vector>

#include "engine/normal_sums.h"
#include "engine/regression.h"

namespace tarnix {

namespace {

// acc[i * w + j] += v[i] * v[j] for j ≥ i, and acc[i * w + w − 1] += v[i] * y
// (w = m + 2: the m + 1 design rows, then the target). The design rows are copied into
// blocks of observations laid out one observation per row of w doubles.
void AccumulateNormal(const CRowMatrix& X, const double* y, int m, int N, std::vector<double>& acc) {
  const int rows = m + 1;
  const int w = m + 2;
  constexpr int kBlock = 256;
  std::vector<double> block(static_cast<std::size_t>(kBlock) * w);
  for (int k0 = 1; k0 <= N; k0 += kBlock) {
    const int count = std::min(kBlock, N - k0 + 1);
    for (int r = 0; r < rows; ++r) {
      const double* src = X[r] + k0;
      for (int t = 0; t < count; ++t) block[static_cast<std::size_t>(t) * w + r] = src[t];
    }
    for (int t = 0; t < count; ++t) block[static_cast<std::size_t>(t) * w + rows] = y[k0 + t];
    AccumulateNormalSums(acc.data(), block.data(), static_cast<std::size_t>(w),
                         static_cast<std::size_t>(count), 0, static_cast<std::size_t>(rows));
  }
}

// weights = P⁻¹·b with P and b read from the sums (acc as AccumulateNormal leaves it).
[[nodiscard]] bool SolveFromSums(const std::vector<double>& acc, int m, std::vector<double>& weights) {
  const int w = m + 2;
  std::vector<double> b(static_cast<std::size_t>(m) + 5, 0.0);
  CRowMatrix P;
  AllocateMatrix(P, m + 1, m + 1);
  for (int i = 1; i <= m + 1; ++i) {
    b[i] = acc[static_cast<std::size_t>(i - 1) * w + (w - 1)];
    for (int j = i; j <= m + 1; ++j) {
      P[i][j] = acc[static_cast<std::size_t>(i - 1) * w + (j - 1)];
      P[j][i] = P[i][j];
    }
  }
  CRowMatrix Q;
  if (!Invert(P, Q)) return false;
  for (int r = 0; r <= m; ++r) {
    double sum = 0.0;
    for (int c = 1; c <= m + 1; ++c) sum = sum + Q[r + 1][c] * b[c];
    weights.push_back(sum);
  }
  return true;
}

}  // namespace

int LeastSquares(CRowMatrix& X, const double* y, std::vector<double>& weights, int m, int N) {
  weights.clear();
  weights.shrink_to_fit();
  for (int k = 1; k <= N; ++k) X[0][k] = 1.0;
  const int w = m + 2;
  std::vector<double> acc(static_cast<std::size_t>(m + 1) * w, 0.0);
  AccumulateNormal(X, y, m, N, acc);
  return SolveFromSums(acc, m, weights) ? 1 : 0;
}

// The same sums from a row table: blocks of observations laid out as (1.0, inputs,
// target), one observation per row of w doubles, as AccumulateNormal lays out X.
bool LeastSquaresOverRows(const double* const* rows, const double* targets, std::vector<double>& weights,
                          int m, int N) {
  weights.clear();
  weights.shrink_to_fit();
  const std::size_t w = static_cast<std::size_t>(m) + 2;
  std::vector<double> acc(static_cast<std::size_t>(m + 1) * w, 0.0);
  constexpr int kBlock = 256;
  std::vector<double> block(static_cast<std::size_t>(kBlock) * w);
  for (int k0 = 0; k0 < N; k0 += kBlock) {
    const int count = std::min(kBlock, N - k0);
    for (int t = 0; t < count; ++t) {
      double* v = &block[static_cast<std::size_t>(t) * w];
      v[0] = 1.0;
      if (m > 0) std::copy_n(rows[k0 + t], m, v + 1);
      v[w - 1] = targets[k0 + t];
    }
    AccumulateNormalSums(acc.data(), block.data(), w, static_cast<std::size_t>(count), 0,
                         static_cast<std::size_t>(m) + 1);
  }
  return SolveFromSums(acc, m, weights);
}

int LinearForecast(const double* x, const int& count, const double* w, double& result) {
  double f = w[0];
  for (int i = 0; i < count; ++i) f = x[i] * w[i + 1] + f;
  result = f;
  return 1;
}

}  // namespace tarnix
