#include "engine/row_matrix.h"

#include <cstring>

namespace tarnix {

void AllocateMatrix(CRowMatrix& matrix, int r, int c) {
  ReleaseMatrix(matrix);
  if (r < 0) return;
  const std::size_t width = c + 2 > 0 ? static_cast<std::size_t>(c) + 2 : 0;
  matrix.rows_.reserve(static_cast<std::size_t>(r) + 1);
  for (int i = 0; i <= r; ++i) {
    std::unique_ptr<double[]> row(new double[width > 0 ? width : 1]);
    std::memset(row.get(), 0, (width > 0 ? width : 1) * sizeof(double));
    matrix.rows_.push_back(std::move(row));
  }
}

void ReleaseMatrix(CRowMatrix& matrix) {
  matrix.rows_.clear();
  matrix.rows_.shrink_to_fit();
}

}  // namespace tarnix
