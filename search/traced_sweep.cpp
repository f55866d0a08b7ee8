#include "search/traced_sweep.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/fit_and_score.h"
#include "search/search_outcome.h"
#include "search/combination.h"
#include "search/plan/storage_size.h"

namespace tarnix {

namespace {

constexpr int kSweepColumns = 4;

// The inputs of one fit: a row table of C2 + 1 rows of four values, and the targets.
struct FitInputs {
  std::vector<double> values;
  std::vector<const double*> rows;
  std::vector<double> targets;

  void Make(std::size_t height, std::size_t observations) {
    values.assign(plan::StorageCount(height, kSweepColumns), 0.0);
    rows.resize(height);
    for (std::size_t r = 0; r < height; ++r) rows[r] = values.data() + r * kSweepColumns;
    targets.assign(observations, 0.0);
  }
};

bool Read(MethodArrays& arrays, const std::vector<std::int32_t>& selection, std::int32_t observations,
          FitInputs& in) {
  const int positions = static_cast<int>(std::min<std::size_t>(kSweepColumns, selection.size()));
  for (std::int32_t obs = 0; obs < observations; ++obs)
    for (int p = 0; p < positions; ++p)
      if (!arrays.FetchInput(selection[static_cast<std::size_t>(p)], obs,
                             in.values[static_cast<std::size_t>(obs) * kSweepColumns + static_cast<std::size_t>(p)]))
        return false;
  for (std::int32_t i = 0; i < observations; ++i)
    if (!arrays.FetchTarget(i, in.targets[static_cast<std::size_t>(i)])) return false;
  return true;
}

}  // namespace

void SweepTracedFits(std::vector<double>& weightList, MethodArrays& arrays, std::int32_t columns,
                     std::int32_t observations, std::int32_t& count, double& r2, TraceFile* trace) {
  r2 = 0.0;
  const std::int32_t C2 = observations;
  // Inputs of the fit that just ran, kept so that its trace can still be written when the
  // next selection fails before its own fit.
  FitInputs current, previous;
  bool previousUntraced = false;
  bool readFailed = false;
  std::vector<double> weights, forecasts;
  try {
    if (C2 < 0 || C2 == std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
    const std::size_t height = static_cast<std::size_t>(C2) + 1;
    current.Make(height, static_cast<std::size_t>(C2));
    count = C2 + 1;
    previous.Make(height, static_cast<std::size_t>(C2));
    weights.assign(std::max<std::size_t>(height, 5), 0.0);
    forecasts.assign(static_cast<std::size_t>(C2), 0.0);
    double latest = 0.0;
    std::vector<std::int32_t> selection(height), best, next;
    for (std::size_t i = 0; i < height; ++i) selection[i] = static_cast<std::int32_t>(i);
    best = selection;
    for (;;) {
      if (!Read(arrays, selection, C2, current)) {
        readFailed = true;
        break;
      }
      next = selection;
      const bool last = NextCombination(next, columns) == 0;
      const int fitted = FitAndScore(current.rows.data(), kSweepColumns, C2, current.targets.data(),
                                     weights.data(), latest, forecasts.data(), last ? trace : nullptr,
                                     &weightList);
      if (fitted == 1) {
        const bool better = latest > r2;
        if (better)
          for (std::int32_t i = 0; i < C2; ++i) arrays.StoreForecast(i, forecasts[static_cast<std::size_t>(i)]);
        count = C2;
        if (better) {
          for (std::int32_t i = 0; i <= kSweepColumns; ++i) arrays.StoreWeight(i, weights[static_cast<std::size_t>(i)]);
          best = selection;
          r2 = latest;
        }
      }
      if (last) break;
      selection.swap(next);
      std::swap(current, previous);
      previousUntraced = true;
    }
    if (!readFailed) {
      for (std::size_t i = 0; i < best.size(); ++i)
        arrays.StoreTarget(static_cast<std::int32_t>(i), static_cast<double>(best[i]));
      return;
    }
  } catch (const std::bad_alloc&) {
    r2 = kSearchFailed;
    throw;
  } catch (...) {
    // A failure raised by the caller's array access.
    r2 = kSearchFailed;
    return;
  }
  r2 = kSearchFailed;
  if (previousUntraced && trace != nullptr) {
    // The fit before the failed read was the last to run: write its trace now. Its
    // outputs go to scratch buffers; the member weight list ends as that fit left it.
    try {
      std::vector<double> w(weights.size()), f(forecasts.size());
      double ratio = 0.0;
      FitAndScore(previous.rows.data(), kSweepColumns, C2, previous.targets.data(), w.data(), ratio,
                  f.data(), trace, &weightList);
    } catch (...) {
    }
  }
}

}  // namespace tarnix
