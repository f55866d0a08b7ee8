#include "search/literal_search.h"

#include <algorithm>
#include <new>
#include <vector>

#include "search/combination.h"
#include "search/fit_subset.h"
#include "search/plan/storage_size.h"

namespace tarnix {

SearchOutcome LiteralSearch(SearchMembers& members, MethodArrays& arrays, std::int32_t n,
                            std::int32_t N, std::int32_t k, double fraction) {
  const std::int32_t mode = members.scoreMode;
  SearchOutcome failed{kSearchFailed, false, 0.0};
  // A selection larger than the table names a column that is not there: the first fetch
  // fails, and so does a table without observations, where there is nothing to fetch.
  if (k <= 0 || k > n || n < 0 || N < 0) return failed;
  try {
    // The row table: N + 1 rows of the k selected columns' values.
    const std::size_t width = static_cast<std::size_t>(k);
    const std::size_t height = static_cast<std::size_t>(N) + 1;
    std::vector<double> table(plan::StorageCount(width, height), 0.0);
    std::vector<double*> rows(height);
    for (std::size_t r = 0; r < height; ++r) rows[r] = table.data() + r * width;
    std::vector<double> weights(std::max<std::size_t>(height, static_cast<std::size_t>(k) + 1));
    std::vector<double> targets(static_cast<std::size_t>(N), 0.0);
    std::vector<double> forecasts(static_cast<std::size_t>(N), 0.0);

    std::vector<std::int32_t> current, best;
    for (std::int32_t i = 0; i < k; ++i) current.push_back(i);
    best = current;
    double rMax = StartingScore(mode);
    bool anyFitted = false;
    do {
      for (std::int32_t obs = 0; obs < N; ++obs)
        for (std::int32_t p = 0; p < k; ++p)
          if (!arrays.FetchInput(current[static_cast<std::size_t>(p)], obs, rows[static_cast<std::size_t>(obs)][p]))
            return failed;
      for (std::int32_t i = 0; i < N; ++i) {
        double t = 0.0;
        if (!arrays.FetchTarget(i, t)) return failed;
        targets[static_cast<std::size_t>(i)] = t;
      }
      double score = kNoScore;
      if (FitSubset(members, rows.data(), k, N, targets.data(), weights.data(), score,
                    forecasts.data(), fraction) == 1) {
        anyFitted = true;
        if (IsBetterScore(mode, score, rMax)) {
          for (std::int32_t i = 0; i < N; ++i) arrays.StoreForecast(i, forecasts[static_cast<std::size_t>(i)]);
          for (std::int32_t i = 0; i <= k; ++i) arrays.StoreWeight(i, weights[static_cast<std::size_t>(i)]);
          rMax = score;
          best = current;
        }
      }
    } while (NextCombination(current, n) == 1);
    if (!anyFitted) rMax = kNothingFitted;
    for (std::size_t i = 0; i < best.size(); ++i)
      arrays.StoreColumnNumber(static_cast<std::int32_t>(i), best[i]);
    return SearchOutcome{rMax, true, members.checkValue};
  } catch (const std::bad_alloc&) {
    return SearchOutcome{kSearchFailed, false, 0.0, true};
  } catch (...) {
    // A failure raised by the caller's array access.
    return failed;
  }
}

}  // namespace tarnix
