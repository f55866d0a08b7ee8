// The least-squares solve of LeastSquares taken straight from a row table (one observation
// per row), without the design matrix: the sums of the normal equations are formed from
// the same terms in the same order (every sum starts at 0.0 and adds v[j] × v[i] in
// increasing observation order, v = (1.0, inputs, target)), so the weights are LeastSquares'
// own, bit for bit.
#include <algorithm>
#include <new>
#include <vector>

#include "engine/regression.h"

namespace tarnix {

int LeastSquaresOverRows(const double* const* rows, const double* targets, std::vector<double>& weights,
                         int m, int N) {
  weights.clear();
  weights.shrink_to_fit();
  try {
    const int rowsInP = m + 1;
    const std::size_t w = static_cast<std::size_t>(m) + 2;
    std::vector<double> acc(static_cast<std::size_t>(rowsInP) * w, 0.0);
    std::vector<double> v(w);
    v[0] = 1.0;
    for (int obs = 0; obs < N; ++obs) {
      if (m > 0) std::copy_n(rows[obs], m, v.begin() + 1);
      v[w - 1] = targets[obs];
      for (int i = 0; i < rowsInP; ++i) {
        const double vi = v[static_cast<std::size_t>(i)];
        double* a = &acc[static_cast<std::size_t>(i) * w];
        for (std::size_t j = static_cast<std::size_t>(i); j < w; ++j) a[j] = a[j] + v[j] * vi;
      }
    }
    CRowMatrix P;
    AllocateMatrix(P, m + 1, m + 1);
    std::vector<double> b(static_cast<std::size_t>(m) + 2, 0.0);
    for (int i = 1; i <= m + 1; ++i) {
      b[static_cast<std::size_t>(i)] = acc[static_cast<std::size_t>(i - 1) * w + (w - 1)];
      for (int j = i; j <= m + 1; ++j) {
        P[i][j] = acc[static_cast<std::size_t>(i - 1) * w + static_cast<std::size_t>(j - 1)];
        P[j][i] = P[i][j];
      }
    }
    CRowMatrix Q;
    if (InvertMatrix(P, Q) == 0) return 0;
    for (int r = 0; r <= m; ++r) {
      double sum = 0.0;
      for (int c = 1; c <= m + 1; ++c) sum = sum + Q[r + 1][c] * b[static_cast<std::size_t>(c)];
      weights.push_back(sum);
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace tarnix
