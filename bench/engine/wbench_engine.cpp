// The engine as the DLL's compiler builds it (i686, SSE2), timed under Wine: the memoised
// inverse by order, and the traced fit over a grid of input columns M and observations N.
#include <windows.h>

#include <cstdio>
#include <random>
#include <vector>

#include "engine/fit_and_score.h"
#include "engine/regression.h"
#include "bench_problems.h"

namespace {

double Seconds() {
  static LARGE_INTEGER freq = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Traced fit writing its trace through stdio to a file in the prefix.
double TimeFit(int M, int N) {
  tarnix::bench::FitProblem p(M, N);
  tarnix::StdioTraceFile trace("C:\\tarnix_bench_trace.txt");
  double best = 1e30;
  const int reps = N >= 100000 ? 1 : 5;
  for (int r = 0; r < reps; ++r) {
    double ratio = 0;
    const double t0 = Seconds();
    tarnix::FitAndScore(p.rows.data(), M, N, p.targets.data(), p.weights.data(), ratio,
                        p.forecasts.data(), &trace, nullptr);
    const double t = Seconds() - t0;
    if (t < best) best = t;
  }
  DeleteFileA("C:\\tarnix_bench_trace.txt");
  return best;
}

}  // namespace

int main() {
  std::printf("memoised inverse (i686 under Wine), exact route up to order %d\n",
              tarnix::kExactInverseMaxOrder);
  std::printf("%6s %14s\n", "order", "ms/inverse");
  for (int n = 2; n <= 20; ++n) {
    tarnix::CRowMatrix a = tarnix::bench::NormalMatrix(n);
    tarnix::CRowMatrix inv;
    int reps = 1;
    double t = 0;
    for (;;) {
      const double t0 = Seconds();
      for (int r = 0; r < reps; ++r) tarnix::InvertMatrix(a, inv);
      t = Seconds() - t0;
      if (t > 0.2 || reps >= (1 << 20)) break;
      reps *= 4;
    }
    std::printf("%6d %14.4f\n", n, t / reps * 1e3);
  }
  std::printf("\ntraced fit (i686 under Wine), seconds, trace included\n");
  const int Ms[] = {1, 2, 5, 10, 20, 30};
  const int Ns[] = {10, 1000, 100000, 1000000};
  std::printf("%6s", "M \\ N");
  for (int N : Ns) std::printf(" %12d", N);
  std::printf("\n");
  for (int M : Ms) {
    std::printf("%6d", M);
    for (int N : Ns) std::printf(" %12.4f", TimeFit(M, N));
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
