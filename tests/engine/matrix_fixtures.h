// Small helpers for the engine tests: matrices from literals, bit-level comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/row_matrix.h"

namespace tarnix::testing {

inline CRowMatrix Square(std::initializer_list<std::initializer_list<double>> rows) {
  CRowMatrix m;
  const int n = static_cast<int>(rows.size());
  AllocateMatrix(m, n, n);
  int i = 1;
  for (const auto& row : rows) {
    int j = 1;
    for (double v : row) m[i][j++] = v;
    ++i;
  }
  return m;
}

inline std::uint64_t Bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

}  // namespace tarnix::testing
