// The problems both engine benchmarks time: a dense normal matrix of a given order, and a
// regression table of M input columns over N observations.
#pragma once

#include <random>
#include <vector>

#include "engine/row_matrix.h"

namespace tarnix::bench {

// A normal matrix as the solver builds it (a sum of 64 outer products), no zero entries.
inline CRowMatrix NormalMatrix(int n) {
  std::mt19937_64 rng(static_cast<unsigned>(n));
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<std::vector<double>> x(static_cast<std::size_t>(n), std::vector<double>(64));
  for (auto& row : x) for (double& v : row) v = g(rng);
  CRowMatrix a;
  AllocateMatrix(a, n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < 64; ++k) s = s + x[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] *
                                               x[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      a[i + 1][j + 1] = s;
    }
  return a;
}

// Observations with M uniform inputs and a target that depends on all of them.
struct FitProblem {
  FitProblem(int M, int N)
      : cells(static_cast<std::size_t>(N) * (M + 1)), rows(static_cast<std::size_t>(N)),
        targets(static_cast<std::size_t>(N)), weights(static_cast<std::size_t>(M) + 1),
        forecasts(static_cast<std::size_t>(N)) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    for (int obs = 0; obs < N; ++obs) {
      double* row = &cells[static_cast<std::size_t>(obs) * (M + 1)];
      double t = 3.0;
      for (int v = 0; v < M; ++v) {
        row[v] = u(rng);
        t += (v + 1) * 0.1 * row[v];
      }
      targets[static_cast<std::size_t>(obs)] = t + u(rng) * 0.01;
      rows[static_cast<std::size_t>(obs)] = row;
    }
  }
  std::vector<double> cells;
  std::vector<const double*> rows;
  std::vector<double> targets, weights, forecasts;
};

}  // namespace tarnix::bench
