// The fast route of the best-subset search.
//
// Selections are visited in lexicographic order, cut into runs and groups
// (selection_runs.h); pairs of selections of a run are solved and scored side by side
// (pair_scoring.h) from sums over all columns formed once (search_plan.h). Work goes in
// windows of consecutive selections: the items of a window are scored on the worker
// threads in any order, then the window is replayed in visit order with the literal
// search's comparisons, so the outcome is the same for any thread count. The best score
// at the start of a window lets the items skip selections that provably cannot beat it;
// windows start small and grow, so that this bar rises early.
#include "search/fast_search.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <numeric>

#include "engine/regression.h"
#include "search/pair_scoring.h"
#include "search/search_plan.h"
#include "search/selection_runs.h"
#include "search/worker_pool.h"

namespace tarnix {

namespace {

constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kFirstWindow = 256;
constexpr std::size_t kLargestWindow = std::size_t{1} << 14;
constexpr std::int32_t kItemPairs = 16;
// Estimated operations below which work stays on the calling thread.
constexpr double kParallelWork = 4.0e6;

SearchResult Failed() {
  SearchResult r;
  r.outcome = SearchOutcome{kSearchFailed, false, 0.0};
  return r;
}

bool TableAgrees(const SearchTable& t) {
  if (t.columns < 0 || t.observations < 0) return false;
  if (t.columnFailed.size() != static_cast<std::size_t>(t.columns)) return false;
  if (t.targetsFailed) return true;
  const std::uint64_t cells = static_cast<std::uint64_t>(t.columns) * static_cast<std::uint64_t>(t.observations);
  return t.targets.size() == static_cast<std::size_t>(t.observations) && t.values.size() == cells;
}

// How many selections the literal search fits before a fetch fails: the first selection
// that holds the lowest failed column f is {0, …, k − 2, f}, at visit index f − k + 1
// (or the very first one when f < k). A selection naming columns past the table (k > n)
// fails at once. kEndless when nothing fails, and always without observations, since
// then no element is ever fetched.
std::uint64_t SelectionsBeforeFailure(const SearchTable& table, std::int32_t k) {
  if (table.observations == 0) return kEndless;
  if (table.targetsFailed || k > table.columns) return 0;
  const auto it = std::find_if(table.columnFailed.begin(), table.columnFailed.end(),
                               [](std::uint8_t f) { return f != 0; });
  if (it == table.columnFailed.end()) return kEndless;
  const std::int64_t f = it - table.columnFailed.begin();
  return f <= k - 1 ? 0 : static_cast<std::uint64_t>(f - k + 1);
}

// Starts the pool the first time there is work worth more threads.
class Threads {
 public:
  explicit Threads(int count) : count_(count) {}
  WorkerPool* For(double work) {
    if (count_ > 1 && work >= kParallelWork && !pool_) pool_ = std::make_unique<WorkerPool>(count_ - 1);
    return pool_.get();
  }
  int Slots() const { return pool_ ? pool_->Slots() : 1; }
  void Stop() { pool_.reset(); }

 private:
  int count_;
  std::unique_ptr<WorkerPool> pool_;
};

SearchResult Search(SearchMembers& members, const SearchTable& table, std::int32_t k,
                    double fraction, const SearchOptions& options) {
  if (!TableAgrees(table) || k <= 0) return Failed();
  const std::uint64_t stop = SelectionsBeforeFailure(table, k);
  if (stop == 0) return Failed();  // fails before the first subset fit

  SearchResult result;
  result.best.resize(static_cast<std::size_t>(k));
  std::iota(result.best.begin(), result.best.end(), 0);
  const bool fails = stop != kEndless;
  const std::int32_t mode = members.scoreMode;
  const std::int32_t N = table.observations;
  members.weightList.clear();
  members.weightList.shrink_to_fit();

  // Every subset fit clamps the fraction and refuses alike, so one test serves them all.
  if (!(fraction <= 1.0)) fraction = 1.0;
  const double share = static_cast<double>(N) * fraction;
  if (!(static_cast<double>(k) + 1.0 <= share)) {
    result.outcome = fails ? SearchOutcome{kSearchFailed, false, 0.0}
                           : SearchOutcome{kNothingFitted, true, members.checkValue};
    return result;
  }
  const std::int32_t fitted = static_cast<std::int32_t>(share);

  SearchPlan plan;
  plan.n = table.columns;
  plan.N = N;
  plan.k = k;
  plan.mode = mode;
  Threads threads(ThreadCount(options.threads));
  BuildPlan(plan, table);
  BuildSums(plan, table, fitted, threads.For(SumsWork(plan, fitted)));

  double rMax = StartingScore(mode);
  bool anyFitted = false;
  std::vector<PairScratch> scratch(1);
  RunCursor cursor(plan.n, k);
  std::vector<std::int32_t> prefixes;
  std::vector<LanePair> pairs;
  std::vector<Item> items;
  std::vector<std::uint8_t> fittedFlags, exactFlags;
  std::vector<double> scores;
  std::uint64_t visited = 0;
  std::size_t window = kFirstWindow;
  std::int32_t runOffset = 0;  // selections of the cursor's run visited in earlier windows
  bool more = true;
  while (more && visited < stop) {
    // The next window of consecutive selections, cut at the window's size or the failure.
    items.clear();
    pairs.clear();
    prefixes.clear();
    std::size_t count = 0;
    unsigned itemGroup = 0;
    std::size_t prefixAt = 0;
    while (more && count < window && visited + count < stop) {
      if (items.empty() || cursor.group() != itemGroup) {
        prefixAt = prefixes.size();
        prefixes.insert(prefixes.end(), cursor.prefix().begin(), cursor.prefix().end());
        itemGroup = cursor.group();
        items.push_back(Item{pairs.size(), 0});
      }
      const std::uint64_t rest = static_cast<std::uint64_t>(cursor.length() - runOffset);
      const std::uint64_t take =
          std::min<std::uint64_t>({rest, window - count, stop - (visited + count)});
      const std::int32_t first = cursor.firstLast() + runOffset;
      for (std::uint64_t off = 0; off < take; off += 2) {
        if (items.back().pairs == kItemPairs) items.push_back(Item{pairs.size(), 0});
        const std::int32_t lanes = take - off >= 2 ? 2 : 1;
        pairs.push_back(LanePair{prefixAt, cursor.middle(), first + static_cast<std::int32_t>(off), lanes,
                                 count + static_cast<std::size_t>(off)});
        ++items.back().pairs;
      }
      count += static_cast<std::size_t>(take);
      runOffset += static_cast<std::int32_t>(take);
      if (runOffset == cursor.length()) {
        runOffset = 0;
        more = cursor.Advance();
      }
    }
    window = std::min(kLargestWindow, 2 * window);

    fittedFlags.assign(count, 0);
    exactFlags.assign(count, 0);
    scores.assign(count, kNoScore);
    const SlotResults out{fittedFlags.data(), exactFlags.data(), scores.data()};
    const double bar = rMax;
    auto task = [&](std::size_t i, int slot) {
      ScoreItem(plan, items[i], pairs, prefixes, bar, scratch[static_cast<std::size_t>(slot)], out);
    };
    WorkerPool* pool = items.size() > 1 ? threads.For(plan.workPerSelection * static_cast<double>(count)) : nullptr;
    if (pool) {
      scratch.resize(static_cast<std::size_t>(pool->Slots()));
      pool->Run(items.size(), task);
    } else {
      for (std::size_t i = 0; i < items.size(); ++i) task(i, 0);
    }

    // Replay the window in visit order. A selection without an exact score was shown
    // unable to beat the best at the start of the window, so it cannot beat the best at
    // its own turn either.
    std::size_t bestAt = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (!fittedFlags[i]) continue;
      anyFitted = true;
      if (exactFlags[i] && IsBetterScore(mode, scores[i], rMax)) {
        rMax = scores[i];
        bestAt = i;
      }
    }
    if (bestAt < count) {
      const LanePair& p = *(std::upper_bound(pairs.begin(), pairs.end(), bestAt,
                                             [](std::size_t at, const LanePair& q) { return at < q.out; }) - 1);
      const std::size_t leading = static_cast<std::size_t>(std::max(k - 2, 0));
      std::copy_n(prefixes.begin() + static_cast<std::ptrdiff_t>(p.prefixAt), leading, result.best.begin());
      if (k >= 2) result.best[static_cast<std::size_t>(k - 2)] = p.middle;
      result.best.back() = p.last + static_cast<std::int32_t>(bestAt - p.out);
      result.stored = true;
    }
    visited += count;
    // With no score to compare, the first fitted selection settles the outcome.
    if (plan.kind == ScoreKind::kNone && anyFitted) break;
  }
  threads.Stop();

  if (anyFitted) members.checkValue = 0.0;
  if (result.stored) {
    PairScratch& s = scratch[0];
    const LanePair single{0, k >= 2 ? result.best[static_cast<std::size_t>(k - 2)] : -1, result.best.back(), 1, 0};
    SolvePairs(plan, result.best.data(), &single, 1, s);
    result.weights.resize(static_cast<std::size_t>(k) + 1);
    for (int r = 0; r <= k; ++r) result.weights[static_cast<std::size_t>(r)] = s.weights[static_cast<std::size_t>(r) * 2];
    result.forecasts.resize(static_cast<std::size_t>(N));
    std::vector<double> x(static_cast<std::size_t>(k));
    for (std::int32_t obs = 0; obs < N; ++obs) {
      const double* row = plan.rows.data() + static_cast<std::size_t>(obs) * plan.stride;
      for (std::int32_t j = 0; j < k; ++j) x[static_cast<std::size_t>(j)] = row[result.best[static_cast<std::size_t>(j)]];
      LinearForecast(x.data(), k, result.weights.data(), result.forecasts[static_cast<std::size_t>(obs)]);
    }
  }
  if (fails) {
    result.outcome = SearchOutcome{kSearchFailed, false, 0.0};
  } else {
    result.outcome = SearchOutcome{anyFitted ? rMax : kNothingFitted, true, members.checkValue};
  }
  return result;
}

}  // namespace

SearchResult FastSearch(SearchMembers& members, const SearchTable& table, std::int32_t k,
                        double fraction, const SearchOptions& options) {
  try {
    return Search(members, table, k, fraction, options);
  } catch (...) {
    return Failed();
  }
}

SearchOutcome StoreSearchResult(const SearchResult& result, MethodArrays& arrays) {
  if (result.stored) {
    for (std::size_t i = 0; i < result.forecasts.size(); ++i)
      arrays.StoreForecast(static_cast<std::int32_t>(i), result.forecasts[i]);
    for (std::size_t i = 0; i < result.weights.size(); ++i)
      arrays.StoreWeight(static_cast<std::int32_t>(i), result.weights[i]);
  }
  if (result.outcome.completed) {
    for (std::size_t i = 0; i < result.best.size(); ++i)
      arrays.StoreColumnNumber(static_cast<std::int32_t>(i), result.best[i]);
  }
  return result.outcome;
}

}  // namespace tarnix
