// The input table and targets of a search, read and converted once per call.
#pragma once

#include <cstdint>
#include <vector>

#include "search/method_arrays.h"

namespace tarnix::plan {

struct SearchTable {
  std::int32_t columns = 0;       // n, the candidate columns (the input's first dimension)
  std::int32_t observations = 0;  // N, the observations (the input's second dimension)
  // values[obs × columns + col], the order of a two-dimensional safe array's data. An
  // element that failed may hold anything. Empty when `inPlace` holds the values.
  std::vector<double> values;
  // The caller's own table of doubles, in the same order, when it is read where it lies
  // (MethodArrays::InputInPlace): no copy is made, and no element can fail.
  const double* inPlace = nullptr;
  // One flag per column: nonzero when some element of the column failed its strict fetch
  // or its conversion. Only the lowest failed column matters: the search never gets past
  // the first selection that contains it, so columns above it need not be read at all.
  std::vector<std::uint8_t> columnFailed;
  // The N targets as the lenient fetch reads them (a missing element is 0.0).
  std::vector<double> targets;
  // Some target failed its conversion: the search fails before its first fit.
  bool targetsFailed = false;

  // Where the values are: the caller's table or the copy.
  const double* Cells() const { return inPlace != nullptr ? inPlace : values.data(); }
};

// Reads the table through the element access: the targets first, then the columns in
// increasing order, each element once, stopping at the first failure (a failed target
// ends the reading; after a failed column the higher columns are marked failed unread).
// A table of doubles that the access offers in place is not copied: `inPlace` points at
// it. std::bad_alloc propagates.
SearchTable ReadSearchTable(MethodArrays& arrays, std::int32_t columns, std::int32_t observations);

}  // namespace tarnix::plan
