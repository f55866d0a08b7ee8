// Least-squares weights in long double, for checking what the search computes in double:
// the normal equations of the targets on selected columns with an intercept, solved by
// Gauss–Jordan elimination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnix::testing {

// Over the first `fitted` observations: weights[0] the intercept, then one per column of
// `sel` (columns[c][obs]).
inline std::vector<long double> LongDoubleWeights(const std::vector<std::vector<double>>& columns,
                                                  const std::vector<double>& targets,
                                                  const std::vector<std::int32_t>& sel, std::size_t fitted) {
  const std::size_t m = sel.size() + 1;
  auto x = [&](std::size_t i, std::size_t p) -> long double {
    return p == 0 ? 1.0L : columns[static_cast<std::size_t>(sel[p - 1])][i];
  };
  std::vector<long double> A(m * (m + 1), 0.0L);
  for (std::size_t i = 0; i < fitted; ++i)
    for (std::size_t a = 0; a < m; ++a) {
      for (std::size_t b = 0; b < m; ++b) A[a * (m + 1) + b] += x(i, a) * x(i, b);
      A[a * (m + 1) + m] += x(i, a) * targets[i];
    }
  for (std::size_t c = 0; c < m; ++c)
    for (std::size_t a = 0; a < m; ++a) {
      if (a == c) continue;
      const long double f = A[a * (m + 1) + c] / A[c * (m + 1) + c];
      for (std::size_t b = c; b <= m; ++b) A[a * (m + 1) + b] -= f * A[c * (m + 1) + b];
    }
  std::vector<long double> w(m);
  for (std::size_t p = 0; p < m; ++p) w[p] = A[p * (m + 1) + m] / A[p * (m + 1) + p];
  return w;
}

}  // namespace tarnix::testing
