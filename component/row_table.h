// ComputeMatrix's input table as the fit reads it: N rows of K doubles, laid out as the
// input table's storage order (row obs, position col holds pInput(col, obs)). With no
// input columns the fit reads no row, and the table holds none.
//
// An array of doubles already has that layout: its rows are its own data, used in place
// while the array stays locked (copying 8 MB into fresh memory cost a fifth of a K = 10,
// N = 100,000 fit). Any other element type, or data not aligned for doubles, is read into
// a block of the table's own by the conversion rules (ReadElements); so is a table whose
// storage overlaps the weights or the forecasts that the fit writes in place (UseCopy), so
// that no written value is read back as an input.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "component/com/safe_array_access.h"
#include "component/table/described_table.h"

namespace tarnix {

class RowTable {
 public:
  // K columns and N observations of the described input (two dimensions, K × N elements,
  // of a type that reads as numbers; the description must outlive the table). Makes the
  // block of its own up front unless the array's data can serve; raises std::bad_alloc.
  RowTable(std::size_t K, std::size_t N, const DescribedTable& input);

  // Locks the array and uses its data, or reads it into the block; raises as ReadElements
  // does (FetchError, ConversionError, with the failing element's storage position) and
  // std::bad_alloc.
  void Read(VARIANT& work);

  // Whether the cells in use share a byte with [begin, begin + count).
  bool Overlaps(const double* begin, std::size_t count) const;
  // Whether the rows are the array's own data (locked).
  bool InPlace() const { return lock_.locked(); }

  // Reads the table into the block and lets the array go.
  void UseCopy(VARIANT& work);
  // Lets the array go (the rows are no longer read).
  void Unlock() { lock_.Unlock(); }

  const double* const* rows() const { return rows_.data(); }

 private:
  void MakeRows(const double* cells);

  std::size_t K_, N_;
  const ArrayFacts& input_;
  bool inPlace_ = false;
  ArrayLock lock_;
  std::unique_ptr<double[]> copy_;
  const double* cells_ = nullptr;
  std::vector<const double*> rows_;
};

}  // namespace tarnix
