#include "search/plan/search_table.h"

#include <algorithm>

#include "search/plan/storage_size.h"

namespace tarnix::plan {

SearchTable ReadSearchTable(MethodArrays& arrays, std::int32_t columns, std::int32_t observations) {
  SearchTable table;
  const std::int32_t n = std::max<std::int32_t>(columns, 0);
  const std::int32_t N = std::max<std::int32_t>(observations, 0);
  table.columns = n;
  table.observations = N;
  table.columnFailed.assign(static_cast<std::size_t>(n), 0);
  table.targets.assign(static_cast<std::size_t>(N), 0.0);
  for (std::int32_t i = 0; i < N; ++i) {
    if (!arrays.FetchTarget(i, table.targets[static_cast<std::size_t>(i)])) {
      table.targetsFailed = true;
      return table;
    }
  }
  if (n > 0 && N > 0) {
    if (const double* cells = arrays.InputInPlace()) {
      table.inPlace = cells;
      return table;
    }
  }
  table.values.assign(StorageCount(static_cast<std::size_t>(n), static_cast<std::size_t>(N)), 0.0);
  for (std::int32_t col = 0; col < n; ++col) {
    for (std::int32_t obs = 0; obs < N; ++obs) {
      double& slot = table.values[static_cast<std::size_t>(obs) * static_cast<std::size_t>(n) + static_cast<std::size_t>(col)];
      if (!arrays.FetchInput(col, obs, slot)) {
        std::fill(table.columnFailed.begin() + col, table.columnFailed.end(), std::uint8_t{1});
        return table;
      }
    }
  }
  return table;
}

}  // namespace tarnix::plan
