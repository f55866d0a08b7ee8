#include "search/best_subset.h"

#include <new>

namespace tarnix {

SearchOutcome CreateForecastSearch(SearchMembers& members, MethodArrays& arrays, std::int32_t n,
                                   std::int32_t N, std::int32_t k, double fraction,
                                   SearchRoute route, const SearchOptions& options) {
  if (route == SearchRoute::kLiteral) return LiteralSearch(members, arrays, n, N, k, fraction);
  // Without any fit to run, nothing needs reading: k ≤ 0, or k > n, where every selection
  // names a missing column (also in a table without observations, where no fetch would
  // find that out).
  if (k <= 0 || k > n) return SearchOutcome{kSearchFailed, false, 0.0};
  SearchResult result;
  try {
    const plan::SearchTable table = plan::ReadSearchTable(arrays, n, N);
    result = FastSearch(members, table, k, fraction, options);
  } catch (const std::bad_alloc&) {
    return SearchOutcome{kSearchFailed, false, 0.0, true};
  } catch (...) {
    return SearchOutcome{kSearchFailed, false, 0.0};
  }
  return StoreSearchResult(result, arrays);
}

}  // namespace tarnix
