// Cofactor algebra: the literal recursive expansion against the memoised one, and the
// traced fit over a grid of input columns M and observations N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/fit_and_score.h"
#include "engine/regression.h"
#include "bench_problems.h"
#include "literal_expansion.h"

namespace tarnix {
namespace {

// NormalMatrix seeds its generator with the order, so this and the literal benchmark invert the
// same matrix at equal order and their times compare directly. The matrix is built before the loop
// and stays out of the timing.
void BM_InvertMemoised(benchmark::State& state) {
  CRowMatrix a = bench::NormalMatrix(static_cast<int>(state.range(0)));
  CRowMatrix inv;
  for (auto _ : state) benchmark::DoNotOptimize(InvertMatrix(a, inv));
}
// Order 31 is the normal matrix of 30 input columns plus the intercept, the widest fit timed
// below.
BENCHMARK(BM_InvertMemoised)->DenseRange(2, 20)->Arg(24)->Arg(31)->Unit(benchmark::kMicrosecond);

void BM_InvertLiteral(benchmark::State& state) {
  CRowMatrix a = bench::NormalMatrix(static_cast<int>(state.range(0)));
  CRowMatrix inv;
  for (auto _ : state) benchmark::DoNotOptimize(reference::LiteralInvert(a, inv));
}
BENCHMARK(BM_InvertLiteral)->DenseRange(2, 9)->Unit(benchmark::kMicrosecond);
// The literal expansion grows factorially: a determinant of order 11 costs about 11 times one of
// order 10. One iteration keeps the library from repeating these until its minimum time is
// reached.
BENCHMARK(BM_InvertLiteral)->Arg(10)->Arg(11)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DeterminantMemoised(benchmark::State& state) {
  CRowMatrix a = bench::NormalMatrix(static_cast<int>(state.range(0)));
  double d = 0;
  for (auto _ : state) {
    // The result comes back through d, so d itself must be kept alive or the optimiser could drop
    // the work.
    Determinant(a, d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DeterminantMemoised)->DenseRange(2, 11)->Unit(benchmark::kMicrosecond);

void BM_DeterminantLiteral(benchmark::State& state) {
  CRowMatrix a = bench::NormalMatrix(static_cast<int>(state.range(0)));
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
  bench::FitProblem p(M, N);
  const std::string path = "/tmp/tarnix_bench_trace.txt";
  StdioTraceFile trace(path);
  for (auto _ : state) {
    double ratio = 0;
    benchmark::DoNotOptimize(FitAndScore(p.rows.data(), M, N, p.targets.data(), p.weights.data(), ratio,
                                         p.forecasts.data(), &trace, nullptr));
  }
  std::remove(path.c_str());
  // Items are observations, whatever M is: 20 iterations at N = 1000 count as 20000 items.
  state.SetItemsProcessed(state.iterations() * N);
}
// At N = 10, the fits with M = 10, 20 and 30 have more parameters than observations (11 against 10
// at the least), so read those cells apart from the rest.
BENCHMARK(BM_FitAndScore)
    ->ArgsProduct({{1, 2, 5, 10, 20, 30}, {10, 1000, 100000}})
    ->Unit(benchmark::kMillisecond);
// At M = 30 the table alone holds 31 million doubles, about 248 MB.
BENCHMARK(BM_FitAndScore)
    ->ArgsProduct({{1, 10, 30}, {1000000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix

BENCHMARK_MAIN();
