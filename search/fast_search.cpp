// The fast route of the best-subset search (docs/search/fast-search.md): the tree routes
// where they suit the data, otherwise windows of consecutive selections scored on the
// worker threads and replayed in visit order with the literal search's comparisons.
#include "search/fast_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

#include "engine/regression.h"
#include "search/absolute_error/search.h"
#include "search/combination.h"
#include "search/fit_subset.h"
#include "search/plan/search_plan.h"
#include "search/plan/selection_runs.h"
#include "search/plan/storage_size.h"
#include "search/scoring/pair_scoring.h"
#include "search/superset/search.h"
#include "search/threads/worker_pool.h"

namespace tarnix {

namespace {

using plan::Item;
using plan::LanePair;
using plan::SearchPlan;
using plan::SearchTable;
using scoring::PairScratch;

constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kFirstWindow = 16;
constexpr std::size_t kLargestWindow = std::size_t{1} << 14;
constexpr std::int32_t kItemPairs = 16;
// Sums over all pairs of columns beyond this many doubles would take too much memory;
// such candidate tables are searched selection by selection instead.
constexpr std::uint64_t kLargestSums = std::uint64_t{1} << 22;
// Estimated operations of the sums beyond which they are formed on all threads at once.
constexpr double kParallelSums = 1.0e8;

SearchResult Failed(bool outOfMemory = false) {
  SearchResult r;
  r.outcome = SearchOutcome{kSearchFailed, false, 0.0, outOfMemory};
  return r;
}

bool TableAgrees(const SearchTable& t) {
  if (t.columns < 0 || t.observations < 0) return false;
  if (t.columnFailed.size() != static_cast<std::size_t>(t.columns)) return false;
  if (t.targetsFailed) return true;
  const std::uint64_t cells = static_cast<std::uint64_t>(t.columns) * static_cast<std::uint64_t>(t.observations);
  return t.targets.size() == static_cast<std::size_t>(t.observations) &&
         (t.inPlace != nullptr || t.values.size() == cells);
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

// The worker threads of a call, started once the work measured so far shows that the
// rest is worth them (threads::Sharing).
class WindowThreads {
 public:
  WindowThreads(int count, const threads::Sharing& sharing)
      : sharing_(sharing), pool_(count > 1 ? std::make_unique<threads::WorkerPool>(count - 1) : nullptr) {
    if (sharing_.poolWorthSeconds <= 0.0) StartFor(0.0);
  }
  int Slots() const { return pool_ ? pool_->Slots() : 1; }
  // The pool, if it has been started.
  threads::WorkerPool* Started() const { return pool_ && pool_->Started() ? pool_.get() : nullptr; }
  // Starts the pool when the rest of the search is measured at `remainingSeconds`.
  void StartFor(double remainingSeconds) {
    if (!pool_ || remainingSeconds < sharing_.poolWorthSeconds) return;
    if (sharing_.waitForHelpers) pool_->StartAndWait();
    else pool_->Start();
  }
  // After `visited` selections of `total` that took `seconds` in all, the latest
  // `perSelection` seconds each.
  void Measured(std::uint64_t visited, std::uint64_t total, double seconds, double perSelection) {
    if (visited >= sharing_.measuredAlone || seconds >= sharing_.measuredAloneSeconds)
      StartFor(perSelection * static_cast<double>(total - std::min(total, visited)));
  }
  void Finish() {
    if (pool_) pool_->Finish();
  }

 private:
  const threads::Sharing& sharing_;
  std::unique_ptr<threads::WorkerPool> pool_;
};

// The outcome so far, in the literal search's terms.
struct Progress {
  double rMax = 0.0;
  bool anyFitted = false;
};

// The search without the sums over all columns: every selection fitted from the table
// read once, as the literal search fits it, the first `stop` selections in visit order.
void SearchEach(SearchMembers& members, const SearchTable& table, std::int32_t k, double fraction,
                std::uint64_t stop, SearchResult& result, Progress& progress) {
  const std::int32_t n = table.columns, N = table.observations;
  const std::size_t width = static_cast<std::size_t>(k);
  std::vector<double> values(plan::StorageCount(width, static_cast<std::size_t>(N) + 1), 0.0);
  std::vector<const double*> rows(static_cast<std::size_t>(N) + 1);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = values.data() + r * width;
  std::vector<double> weights(width + 1), forecasts(static_cast<std::size_t>(N));
  std::vector<std::int32_t> current(result.best);
  const double* cells = table.Cells();
  for (std::uint64_t visited = 0; visited < stop; ++visited) {
    for (std::int32_t obs = 0; obs < N; ++obs)
      for (std::size_t p = 0; p < width; ++p)
        values[static_cast<std::size_t>(obs) * width + p] =
            cells[static_cast<std::size_t>(obs) * static_cast<std::size_t>(n) + static_cast<std::size_t>(current[p])];
    double score = kNoScore;
    if (FitSubset(members, rows.data(), k, N, table.targets.data(), weights.data(), score, forecasts.data(),
                  fraction) == 1) {
      progress.anyFitted = true;
      if (IsBetterScore(members.scoreMode, score, progress.rMax)) {
        progress.rMax = score;
        result.best = current;
        result.weights = weights;
        result.forecasts = forecasts;
        result.stored = true;
      }
    }
    if (NextCombination(current, n) == 0) break;
  }
}

// A window of consecutive selections: its work items and the outcome of each selection.
struct Window {
  std::vector<Item> items;
  std::vector<LanePair> pairs;
  std::vector<std::int32_t> prefixes;
  std::size_t count = 0;
  std::vector<std::uint8_t> fitted, exact;
  std::vector<double> scores;
};

// The columns of the selection in slot `at` of a window.
void SelectionAt(const Window& w, std::size_t at, std::int32_t k, std::vector<std::int32_t>& columns) {
  const LanePair& p = *(std::upper_bound(w.pairs.begin(), w.pairs.end(), at,
                                         [](std::size_t i, const LanePair& q) { return i < q.out; }) - 1);
  const std::size_t leading = static_cast<std::size_t>(std::max(k - 2, 0));
  columns.resize(static_cast<std::size_t>(k));
  std::copy_n(w.prefixes.begin() + static_cast<std::ptrdiff_t>(p.prefixAt), leading, columns.begin());
  if (k >= 2) columns[static_cast<std::size_t>(k - 2)] = p.middle;
  columns.back() = p.last + static_cast<std::int32_t>(at - p.out);
}

// Cuts the visit order into windows: runs of the cursor into lane pairs, pairs into items
// of one group, up to a window size that doubles from window to window (so that the bar
// rises early), the first `stop` selections in all.
class WindowCutter {
 public:
  WindowCutter(std::int32_t n, std::int32_t k, std::uint64_t stop) : cursor_(n, k), stop_(stop) {}

  // Whether selections are left to cut.
  bool More() const { return more_ && cut_ < stop_; }
  // Fills `w` with the next window (left empty when none is left).
  void Cut(Window& w);

 private:
  plan::RunCursor cursor_;
  const std::uint64_t stop_;
  std::int32_t runOffset_ = 0;  // selections of the cursor's run already in a window
  std::uint64_t cut_ = 0;       // selections already in a window
  std::size_t windowSize_ = kFirstWindow;
  bool more_ = true;
};

void WindowCutter::Cut(Window& w) {
  w.items.clear();
  w.pairs.clear();
  w.prefixes.clear();
  w.count = 0;
  unsigned itemGroup = 0;
  std::size_t prefixAt = 0;
  while (More() && w.count < windowSize_) {
    if (w.items.empty() || cursor_.group() != itemGroup) {
      prefixAt = w.prefixes.size();
      w.prefixes.insert(w.prefixes.end(), cursor_.prefix().begin(), cursor_.prefix().end());
      itemGroup = cursor_.group();
      w.items.push_back(Item{w.pairs.size(), 0});
    }
    const std::uint64_t rest = static_cast<std::uint64_t>(cursor_.length() - runOffset_);
    const std::uint64_t take = std::min<std::uint64_t>({rest, windowSize_ - w.count, stop_ - cut_});
    const std::int32_t first = cursor_.firstLast() + runOffset_;
    for (std::uint64_t off = 0; off < take; off += 2) {
      if (w.items.back().pairs == kItemPairs) w.items.push_back(Item{w.pairs.size(), 0});
      const std::int32_t lanes = take - off >= 2 ? 2 : 1;
      w.pairs.push_back(LanePair{prefixAt, cursor_.middle(), first + static_cast<std::int32_t>(off), lanes,
                                 w.count + static_cast<std::size_t>(off)});
      ++w.items.back().pairs;
    }
    w.count += static_cast<std::size_t>(take);
    cut_ += take;
    runOffset_ += static_cast<std::int32_t>(take);
    if (runOffset_ == cursor_.length()) {
      runOffset_ = 0;
      more_ = cursor_.Advance();
    }
  }
  windowSize_ = std::min(kLargestWindow, 2 * windowSize_);
  w.fitted.assign(w.count, 0);
  w.exact.assign(w.count, 0);
  w.scores.assign(w.count, kNoScore);
}

// Scores the items of a window against the best at its start: handed to the workers when
// they are up, so that the next window can be cut meanwhile, otherwise on this thread when
// it is joined. A window out with the workers refers to the task and the window: the
// destructor joins it, so that an error on this thread does not unwind past them first.
class WindowScorer {
 public:
  WindowScorer(const SearchPlan& plan, std::vector<PairScratch>& scratch, WindowThreads& threads)
      : plan_(plan), scratch_(scratch), threads_(threads),
        task_([this](std::size_t i, int slot) { ScoreOne(i, slot); }) {}
  ~WindowScorer() {
    if (pool_ == nullptr) return;
    try {
      pool_->Join();
    } catch (...) {
    }
  }
  WindowScorer(const WindowScorer&) = delete;
  WindowScorer& operator=(const WindowScorer&) = delete;

  // Hands out the items of `w`, scored against `bar`.
  void Begin(Window& w, double bar) {
    scoring_ = &w;
    bar_ = bar;
    pool_ = w.items.size() > 1 ? threads_.Started() : nullptr;
    if (pool_) pool_->Begin(w.items.size(), task_);
  }
  // Returns once every item of the window begun is scored.
  void Join() {
    if (pool_) {
      threads::WorkerPool* out = pool_;
      pool_ = nullptr;
      out->Join();
    } else {
      for (std::size_t i = 0; i < scoring_->items.size(); ++i) ScoreOne(i, 0);
    }
  }
  // The best at the start of the window begun.
  double bar() const { return bar_; }

 private:
  void ScoreOne(std::size_t i, int slot) {
    Window& w = *scoring_;
    const scoring::SlotResults out{w.fitted.data(), w.exact.data(), w.scores.data()};
    scoring::ScoreItem(plan_, w.items[i], w.pairs, w.prefixes, bar_, scratch_[static_cast<std::size_t>(slot)], out);
  }

  const SearchPlan& plan_;
  std::vector<PairScratch>& scratch_;
  WindowThreads& threads_;
  const threads::WorkerPool::Task task_;
  Window* scoring_ = nullptr;
  double bar_ = 0.0;
  threads::WorkerPool* pool_ = nullptr;  // the pool while a window is out with it
};

// Replays a scored window in visit order with the literal search's comparisons. A
// selection without an exact score was shown unable to beat the best at the start of the
// window, so it cannot beat the best at its own turn either, unless that best has become
// easier to beat: where the lowest score wins, a NaN score wins, and then the next fitted
// selection wins whatever it scores, and may leave a best above the window's. Such a
// selection is scored now.
void Replay(const SearchPlan& plan, Window& w, double bar, PairScratch& s, SearchResult& result, Progress& progress) {
  const std::int32_t mode = plan.mode, k = plan.k;
  std::size_t bestAt = w.count;
  for (std::size_t i = 0; i < w.count; ++i) {
    if (!w.fitted[i]) continue;
    progress.anyFitted = true;
    if (!w.exact[i] && (std::isnan(progress.rMax) || IsBetterScore(mode, bar, progress.rMax))) {
      std::vector<std::int32_t> columns;
      SelectionAt(w, i, k, columns);
      bool fitted = false;  // known already: w.fitted[i]
      w.exact[i] = scoring::ScoreSelection(plan, columns, std::numeric_limits<double>::quiet_NaN(), s, w.scores[i],
                                           fitted);
    }
    if (w.exact[i] && IsBetterScore(mode, w.scores[i], progress.rMax)) {
      progress.rMax = w.scores[i];
      bestAt = i;
    }
  }
  if (bestAt < w.count) {
    SelectionAt(w, bestAt, k, result.best);
    result.stored = true;
  }
}

// The windowed route over the first `stop` selections: while one window is scored, the
// next is cut; each is replayed once scored. The rate of the latest window decides
// whether the workers are started (the bar rises as the search goes, so the first few
// windows, measured against a low bar, say little).
void SearchWindows(const SearchPlan& plan, std::vector<PairScratch>& scratch, WindowThreads& threads,
                   std::uint64_t stop, SearchResult& result, Progress& progress) {
  const std::uint64_t total = std::min(stop, SelectionCount(plan.n, plan.k));
  WindowCutter cutter(plan.n, plan.k, stop);
  Window windows[2];  // before the scorer, whose end joins a window still out
  WindowScorer scorer(plan, scratch, threads);
  int current = 0;
  std::uint64_t visited = 0;
  cutter.Cut(windows[current]);
  scorer.Begin(windows[current], progress.rMax);
  const auto begun = std::chrono::steady_clock::now();
  auto windowBegun = begun;
  for (;;) {
    Window& w = windows[current];
    Window& next = windows[1 - current];
    next.count = 0;
    if (cutter.More()) cutter.Cut(next);
    scorer.Join();
    Replay(plan, w, scorer.bar(), scratch[0], result, progress);
    visited += w.count;
    // With no score to compare, the first fitted selection settles the outcome.
    if (next.count == 0 || (plan.kind == kernels::ScoreKind::kNone && progress.anyFitted)) break;
    const auto now = std::chrono::steady_clock::now();
    threads.Measured(visited, total, std::chrono::duration<double>(now - begun).count(),
                     std::chrono::duration<double>(now - windowBegun).count() / static_cast<double>(w.count));
    windowBegun = now;
    scorer.Begin(next, progress.rMax);
    current = 1 - current;
  }
}

// The tree routes, where they suit the data: mode 0 by branch and bound over supersets,
// modes 1 and 3 by lower bounds of the error sums of every selection. True when one
// decided the search.
bool SearchTrees(const SearchPlan& plan, std::vector<PairScratch>& scratch, const SearchOptions& options,
                 SearchResult& result, Progress& progress) {
  superset::SupersetOutcome superset;
  absolute_error::AbsoluteErrorOutcome errors;
  if (superset::SupersetSearch(plan, scratch, superset, options.helperThreads, options.sharing)) {
    progress.rMax = superset.rMax;
    result.best = superset.best;
    result.weights = superset.weights;
  } else if (absolute_error::AbsoluteErrorSearch(plan, static_cast<int>(scratch.size()), errors,
                                                 options.helperThreads, options.sharing)) {
    progress.rMax = errors.rMax;
    result.best = errors.best;
    if (options.counts) options.counts->walks.Add(errors);
  } else {
    return false;
  }
  progress.anyFitted = true;
  result.stored = true;
  return true;
}

// The stores of the best selection: its weights as the subset fit solves them (unless the
// route that decided kept them from its exact score: the same bits) and its forecasts over
// every observation.
void StoreBest(const SearchPlan& plan, PairScratch& s, SearchResult& result) {
  const std::int32_t k = plan.k, N = plan.N;
  if (result.weights.size() != static_cast<std::size_t>(k) + 1) {
    const LanePair single{0, k >= 2 ? result.best[static_cast<std::size_t>(k - 2)] : -1, result.best.back(), 1, 0};
    scoring::SolvePairs(plan, result.best.data(), &single, 1, s);
    result.weights.resize(static_cast<std::size_t>(k) + 1);
    for (int r = 0; r <= k; ++r) result.weights[static_cast<std::size_t>(r)] = s.weights[static_cast<std::size_t>(r) * 2];
  }
  result.forecasts.resize(static_cast<std::size_t>(N));
  std::vector<double> x(static_cast<std::size_t>(k));
  for (std::int32_t obs = 0; obs < N; ++obs) {
    const double* row = plan.rows + static_cast<std::size_t>(obs) * plan.stride;
    for (std::int32_t j = 0; j < k; ++j) x[static_cast<std::size_t>(j)] = row[result.best[static_cast<std::size_t>(j)]];
    LinearForecast(x.data(), k, result.weights.data(), result.forecasts[static_cast<std::size_t>(obs)]);
  }
}

// The search over the plan of the table (the sums over all columns), the first `stop`
// selections in visit order.
void SearchPlanned(SearchMembers& members, const SearchTable& table, std::int32_t k, std::int32_t fitted,
                   std::uint64_t stop, const SearchOptions& options, SearchResult& result, Progress& progress) {
  SearchPlan plan;
  plan.n = table.columns;
  plan.N = table.observations;
  plan.k = k;
  plan.mode = members.scoreMode;
  WindowThreads threads(threads::ThreadCount(options.threads), options.sharing);
  plan::BuildPlan(plan, table);
  if (plan::SumsWork(plan, fitted) >= kParallelSums) threads.StartFor(1.0);
  plan::BuildSums(plan, table, fitted, threads.Started());

  std::vector<PairScratch> scratch(static_cast<std::size_t>(threads.Slots()));
  const bool fails = stop != kEndless;
  if (fails || !options.trees || !SearchTrees(plan, scratch, options, result, progress))
    SearchWindows(plan, scratch, threads, stop, result, progress);
  threads.Finish();
  if (result.stored) StoreBest(plan, scratch[0], result);
  if (options.counts)
    for (const PairScratch& s : scratch) options.counts->planes.Add(s.planes.counts());
}

SearchResult Search(SearchMembers& members, const SearchTable& table, std::int32_t k, double fraction,
                    const SearchOptions& options) {
  if (!TableAgrees(table) || k <= 0) return Failed();
  const std::uint64_t stop = SelectionsBeforeFailure(table, k);
  if (stop == 0) return Failed();  // fails before the first subset fit

  SearchResult result;
  result.best.resize(static_cast<std::size_t>(k));
  std::iota(result.best.begin(), result.best.end(), 0);
  const bool fails = stop != kEndless;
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

  Progress progress{StartingScore(members.scoreMode), false};
  const std::uint64_t sumsWidth = static_cast<std::uint64_t>(table.columns) + 2;
  if (sumsWidth * sumsWidth > kLargestSums) {
    SearchEach(members, table, k, fraction, stop, result, progress);
  } else {
    SearchPlanned(members, table, k, static_cast<std::int32_t>(share), stop, options, result, progress);
    if (progress.anyFitted) members.checkValue = 0.0;
  }
  result.outcome = fails ? SearchOutcome{kSearchFailed, false, 0.0}
                         : SearchOutcome{progress.anyFitted ? progress.rMax : kNothingFitted, true, members.checkValue};
  return result;
}

}  // namespace

SearchResult FastSearch(SearchMembers& members, const plan::SearchTable& table, std::int32_t k, double fraction,
                        const SearchOptions& options) {
  try {
    return Search(members, table, k, fraction, options);
  } catch (const std::bad_alloc&) {
    return Failed(true);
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
