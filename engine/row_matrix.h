// The engine's matrix: a counted table of row pointers, each row a zero-filled buffer of
// doubles of its own, addressed [row][column] from 1 with a spare row 0 and two spare
// columns (column 0 and the column after the last).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tarnix {

class CRowMatrix {
 public:
  CRowMatrix() = default;
  CRowMatrix(const CRowMatrix&) = delete;
  CRowMatrix& operator=(const CRowMatrix&) = delete;
  CRowMatrix(CRowMatrix&&) noexcept = default;
  CRowMatrix& operator=(CRowMatrix&&) noexcept = default;

  // Number of rows held: rows 0 … Count() − 1. A square matrix has order Count() − 1.
  int Count() const { return static_cast<int>(rows_.size()); }
  double* operator[](int row) { return rows_[static_cast<std::size_t>(row)].get(); }
  const double* operator[](int row) const { return rows_[static_cast<std::size_t>(row)].get(); }

 private:
  friend void AllocateMatrix(CRowMatrix& matrix, int r, int c);
  friend void ReleaseMatrix(CRowMatrix& matrix);
  std::vector<std::unique_ptr<double[]>> rows_;
};

// Releases what the matrix holds, then gives it r + 1 zero-filled rows of c + 2 doubles.
// Throws std::bad_alloc when memory runs out; the rows made so far stay in the matrix.
void AllocateMatrix(CRowMatrix& matrix, int r, int c);

// Releases every row and empties the table (count 0).
void ReleaseMatrix(CRowMatrix& matrix);

}  // namespace tarnix
