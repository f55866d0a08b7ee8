// Cofactor algebra: the literal recursive expansion against the memoised one, and the
// traced fit over a grid of input columns M and observations N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/fit_and_score.h"
#include "engine/regression.h"
#include "literal_expansion.h"

namespace tarnix {
namespace {

// A normal matrix as the solver builds it, of the given order, no zero entries.
CRowMatrix NormalMatrix(int n) {
  std::mt19937_64 rng(static_cast<unsigned>(n));
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<std::vector<double>> x(static_cast<std::size_t>(n), std::vector<double>(64));
  for (auto& row : x) for (double& v : row) v = g(rng);
  CRowMatrix a;
  AllocateMatrix(a, n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < 64; ++k) s = s + x[j][k] * x[i][k];
      a[i + 1][j + 1] = s;
    }
  return a;
}

void BM_InvertMemoised(benchmark::State& state) {
  CRowMatrix a = NormalMatrix(static_cast<int>(state.range(0)));
  CRowMatrix inv;
  for (auto _ : state) benchmark::DoNotOptimize(InvertMatrix(a, inv));
}
BENCHMARK(BM_InvertMemoised)->DenseRange(2, 20)->Arg(24)->Arg(31)->Unit(benchmark::kMicrosecond);

void BM_InvertLiteral(benchmark::State& state) {
  CRowMatrix a = NormalMatrix(static_cast<int>(state.range(0)));
  CRowMatrix inv;
  for (auto _ : state) benchmark::DoNotOptimize(reference::LiteralInvert(a, inv));
}
BENCHMARK(BM_InvertLiteral)->DenseRange(2, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvertLiteral)->Arg(10)->Arg(11)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DeterminantMemoised(benchmark::State& state) {
  CRowMatrix a = NormalMatrix(static_cast<int>(state.range(0)));
  double d = 0;
  for (auto _ : state) {
    Determinant(a, d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DeterminantMemoised)->DenseRange(2, 11)->Unit(benchmark::kMicrosecond);

void BM_DeterminantLiteral(benchmark::State& state) {
  CRowMatrix a = NormalMatrix(static_cast<int>(state.range(0)));
  double d = 0;
  for (auto _ : state) {
    reference::LiteralDeterminant(a, d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DeterminantLiteral)->DenseRange(2, 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeterminantLiteral)->Arg(11)->Iterations(1)->Unit(benchmark::kMillisecond);

// Traced fit of M input columns over N observations, trace written to a temporary file.
void BM_FitAndScore(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  const int N = static_cast<int>(state.range(1));
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  std::vector<double> cells(static_cast<std::size_t>(N) * (M + 1));
  std::vector<const double*> rows(static_cast<std::size_t>(N));
  std::vector<double> targets(static_cast<std::size_t>(N));
  for (int obs = 0; obs < N; ++obs) {
    double* row = &cells[static_cast<std::size_t>(obs) * (M + 1)];
    double t = 3.0;
    for (int v = 0; v < M; ++v) { row[v] = u(rng); t += (v + 1) * 0.1 * row[v]; }
    targets[static_cast<std::size_t>(obs)] = t + u(rng) * 0.01;
    rows[static_cast<std::size_t>(obs)] = row;
  }
  std::vector<double> weights(static_cast<std::size_t>(M) + 1), forecasts(static_cast<std::size_t>(N));
  const std::string path = "/tmp/tarnix_bench_trace.txt";
  StdioTraceFile trace(path);
  for (auto _ : state) {
    double ratio = 0;
    benchmark::DoNotOptimize(FitAndScore(rows.data(), M, N, targets.data(), weights.data(), ratio,
                                         forecasts.data(), &trace, nullptr));
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_FitAndScore)
    ->ArgsProduct({{1, 2, 5, 10, 20, 30}, {10, 1000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitAndScore)
    ->ArgsProduct({{1, 10, 30}, {1000000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix

BENCHMARK_MAIN();
