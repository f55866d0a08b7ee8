// The best-subset search: the fast route against the one-selection-at-a-time baseline,
// on one thread and on all, and the cost of one selection as the candidate count grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "literal_baseline.h"
#include "search/best_subset.h"
#include "search/combination.h"

namespace tarnix::bench {
namespace {

// A caller's arrays in memory: a table of n columns over N observations.
struct MemoryArrays : MethodArrays {
  std::int32_t n = 0, N = 0;
  std::vector<double> table;  // table[obs × n + col]
  std::vector<double> targets, forecasts, weights;
  std::vector<std::int32_t> columns;

  bool FetchInput(std::int32_t col, std::int32_t obs, double& v) override {
    if (col < 0 || col >= n || obs < 0 || obs >= N) return false;
    v = table[static_cast<std::size_t>(obs) * static_cast<std::size_t>(n) + static_cast<std::size_t>(col)];
    return true;
  }
  bool FetchTarget(std::int32_t i, double& v) override {
    v = i >= 0 && i < N ? targets[static_cast<std::size_t>(i)] : 0.0;
    return true;
  }
  void StoreForecast(std::int32_t i, double v) override {
    if (i >= 0 && static_cast<std::size_t>(i) < forecasts.size()) forecasts[static_cast<std::size_t>(i)] = v;
  }
  void StoreWeight(std::int32_t i, double v) override {
    if (i >= 0 && static_cast<std::size_t>(i) < weights.size()) weights[static_cast<std::size_t>(i)] = v;
  }
  void StoreColumnNumber(std::int32_t i, std::int32_t v) override {
    if (i >= 0 && static_cast<std::size_t>(i) < columns.size()) columns[static_cast<std::size_t>(i)] = v;
  }
  void StoreTarget(std::int32_t, double) override {}
};

// Random candidates; the targets follow four of them plus noise.
MemoryArrays Problem(int n, int k, int N) {
  MemoryArrays a;
  a.n = n;
  a.N = N;
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  a.table.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(N));
  for (double& v : a.table) v = u(random);
  a.targets.resize(static_cast<std::size_t>(N));
  for (int t = 0; t < N; ++t) {
    const double* row = &a.table[static_cast<std::size_t>(t) * static_cast<std::size_t>(n)];
    a.targets[static_cast<std::size_t>(t)] = 3.0 + row[1 % n] - 2.0 * row[3 % n] + 0.5 * row[5 % n] + row[(n - 1)] + 0.3 * u(random);
  }
  a.forecasts.assign(static_cast<std::size_t>(N), 0.0);
  a.weights.assign(static_cast<std::size_t>(k) + 1, 0.0);
  a.columns.assign(static_cast<std::size_t>(k), -1);
  return a;
}

constexpr double kFraction = 0.8;  // fitted on the leading 80 %

struct Members {
  double checkValue = 0.0;
  std::int32_t scoreMode = 0;
  std::vector<double> weightList;
  SearchMembers View() { return SearchMembers{checkValue, scoreMode, weightList}; }
};

SearchOutcome RunFast(MemoryArrays& a, int k, int threads, double mode, double fraction = kFraction,
                      SearchCounts* counts = nullptr) {
  Members m;
  SearchMembers view = m.View();
  BeginSearch(view, mode);
  SearchOptions options;
  options.threads = threads;
  options.counts = counts;
  return CreateForecastSearch(view, a, a.n, a.N, k, fraction, SearchRoute::kFast, options);
}

SearchOutcome RunBaseline(MemoryArrays& a, int k, double mode) {
  Members m;
  SearchMembers view = m.View();
  BeginSearch(view, mode);
  return LiteralBaselineSearch(view, a, a.n, a.N, k, kFraction);
}

// Args: n, k, N, threads (0: all processors), score mode. In mode 0 (fit ratio) most
// selections are shown unable to win before their forecasts are summed; mode 4 (highest
// sum of absolute errors) has no such shortcut and scores every selection in full.
void BM_FastSearch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const int N = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
  const double mode = static_cast<double>(state.range(4));
  MemoryArrays a = Problem(n, k, N);
  for (auto _ : state) benchmark::DoNotOptimize(RunFast(a, k, threads, mode));
  state.counters["selections"] = static_cast<double>(SelectionCount(n, k));
  state.counters["ns_per_selection"] = benchmark::Counter(
      static_cast<double>(SelectionCount(n, k)) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Targets of noise alone, in place of the problem's.
void NoiseTargets(MemoryArrays& a) {
  std::mt19937_64 random(777);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& t : a.targets) t = u(random);
}

// Mode 0 at the fit fraction given. Args from the state: n, k, N, threads, targets (1:
// following four candidates plus noise, 0: noise alone).
void FitRatioSearch(benchmark::State& state, double fraction) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const int N = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
  MemoryArrays a = Problem(n, k, N);
  if (state.range(4) == 0) NoiseTargets(a);
  for (auto _ : state) benchmark::DoNotOptimize(RunFast(a, k, threads, 0.0, fraction));
  state.counters["selections"] = static_cast<double>(SelectionCount(n, k));
}

// Mode 0 over every observation, the branch and bound over supersets. Args: n, k, N,
// threads, targets (1: following four candidates plus noise, 0: noise alone).
void BM_FastSearchAllFitted(benchmark::State& state) { FitRatioSearch(state, 1.0); }

// Mode 0 with the weights fitted on the leading share of the observations and scored over
// all of them, the branch and bound with the held-out bound. Args: n, k, N, threads,
// targets (as above), fitted share in percent.
void BM_FastSearchHeldOut(benchmark::State& state) {
  FitRatioSearch(state, static_cast<double>(state.range(5)) / 100.0);
}

// Modes 1 and 3 (lowest mean or sum of absolute errors) over every observation. Args: n,
// k, N, threads, score mode, targets (1: following four candidates plus noise, 0: noise).
void BM_FastSearchErrors(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const int N = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
  const double mode = static_cast<double>(state.range(4));
  MemoryArrays a = Problem(n, k, N);
  if (state.range(5) == 0) NoiseTargets(a);
  SearchCounts counts;
  for (auto _ : state) benchmark::DoNotOptimize(RunFast(a, k, threads, mode, 1.0, &counts));
  const scoring::ErrorPlaneCounts& planes = counts.planes;
  const absolute_error::WalkCounts& bounds = counts.walks;
  const double runs = static_cast<double>(state.iterations());
  state.counters["selections"] = static_cast<double>(SelectionCount(n, k));
  // Per search: whether the bounds of the error sums decided it, the selections the walk
  // left, the exact scores, the columns shown essential; where they did not, the lanes
  // the window route's planes passed over.
  state.counters["decided"] = static_cast<double>(bounds.decided) / runs;
  state.counters["candidates"] = static_cast<double>(bounds.candidates) / runs;
  state.counters["exact"] = static_cast<double>(bounds.scored) / runs;
  state.counters["essential"] = static_cast<double>(bounds.essential) / runs;
  state.counters["plane_pruned"] = static_cast<double>(planes.pruned) / runs;
}

// Args: n, k, N, score mode. Checks once that the fast route leaves exactly what the
// baseline leaves.
void BM_LiteralBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const int N = static_cast<int>(state.range(2));
  const double mode = static_cast<double>(state.range(3));
  MemoryArrays a = Problem(n, k, N);
  MemoryArrays check = a;
  SearchOutcome last{};
  for (auto _ : state) last = RunBaseline(a, k, mode);
  const SearchOutcome fast = RunFast(check, k, 0, mode);
  if (std::memcmp(&fast.rMax, &last.rMax, sizeof(double)) != 0 || check.weights != a.weights ||
      check.forecasts != a.forecasts || check.columns != a.columns)
    state.SkipWithError("the fast search left something else than the baseline");
  state.counters["selections"] = static_cast<double>(SelectionCount(n, k));
}

BENCHMARK(BM_LiteralBaseline)->ArgNames({"n", "k", "N", "mode"})
    ->Args({12, 4, 500, 0})->Args({20, 4, 1000, 0})->Args({20, 4, 1000, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FastSearch)->ArgNames({"n", "k", "N", "threads", "mode"})
    ->ArgsProduct({{12}, {4}, {500}, {1, 0}, {0, 4}})
    ->ArgsProduct({{20}, {4}, {1000}, {1, 0}, {0, 4}})
    ->ArgsProduct({{30}, {5}, {2000}, {1, 0}, {0, 4}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FastSearch)->Name("BM_FastSearch_Large")->ArgNames({"n", "k", "N", "threads", "mode"})
    ->ArgsProduct({{40}, {6}, {5000}, {1, 0}, {0, 4}})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FastSearchAllFitted)->ArgNames({"n", "k", "N", "threads", "relevant"})
    ->ArgsProduct({{30}, {5}, {2000}, {1, 0}, {1, 0}})
    ->ArgsProduct({{40}, {6}, {5000}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FastSearchHeldOut)->ArgNames({"n", "k", "N", "threads", "relevant", "percent"})
    ->ArgsProduct({{30}, {5}, {2000}, {1, 0}, {1, 0}, {80}})
    ->ArgsProduct({{40}, {6}, {5000}, {1, 0}, {1, 0}, {80}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FastSearchErrors)->ArgNames({"n", "k", "N", "threads", "mode", "relevant"})
    ->ArgsProduct({{30}, {5}, {2000}, {1, 0}, {1, 3}, {1, 0}})
    ->ArgsProduct({{40}, {6}, {5000}, {1, 0}, {1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost of one selection as the candidate count grows (k = 4, N = 1000, one thread).
BENCHMARK(BM_FastSearch)->Name("BM_FastSearch_PerSelection")->ArgNames({"n", "k", "N", "threads", "mode"})
    ->ArgsProduct({{8, 12, 16, 20, 24, 32, 40}, {4}, {1000}, {1}, {0, 4}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnix::bench

BENCHMARK_MAIN();
