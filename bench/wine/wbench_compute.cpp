// ComputeMatrix under Wine over a grid of K input columns and N observations, with the
// share of the time spent reading the caller's arrays, solving, and writing the trace.
//
//   wbench_compute.exe [--full] [--variants] [--k=K] [--n=N]
//
// By default the grid stops at 10 million table cells; --full runs every cell (K = 30 by
// N = 1,000,000 takes about a gigabyte of memory and half a gigabyte of trace). --variants
// adds rows with the table and vectors as VARIANT arrays, as a script page passes them.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "component/com/safe_array_access.h"
#include "component/com/variant_conversion.h"
#include "component/win32_trace_file.h"
#include "engine/fit_and_score.h"
#include "tarnix_dll.h"
#include "wine_timing.h"

namespace {

using tarnix_bench::Now;
using tarnix_bench::Time;

struct Arrays {
  SAFEARRAY* input = nullptr;
  SAFEARRAY* targets = nullptr;
  SAFEARRAY* weights = nullptr;
  SAFEARRAY* forecasts = nullptr;
  ~Arrays() {
    for (SAFEARRAY* a : {input, targets, weights, forecasts}) {
      if (a != nullptr) SafeArrayDestroy(a);
    }
  }
};

void Put(SAFEARRAY* array, std::size_t i, double value, bool variants) {
  if (variants) {
    VARIANT& v = static_cast<VARIANT*>(array->pvData)[i];
    V_VT(&v) = VT_R8;
    V_R8(&v) = value;
  } else {
    static_cast<double*>(array->pvData)[i] = value;
  }
}

// A well-conditioned problem: targets a linear function of the columns plus noise.
bool MakeArrays(int K, int N, bool variants, Arrays& a, std::vector<double>& cells,
                std::vector<double>& targets) {
  const VARTYPE vt = variants ? VT_VARIANT : VT_R8;
  SAFEARRAYBOUND table[2] = {{static_cast<ULONG>(K), 0}, {static_cast<ULONG>(N), 0}};
  a.input = SafeArrayCreate(vt, 2, table);
  a.targets = SafeArrayCreateVector(vt, 0, N);
  a.weights = SafeArrayCreateVector(vt, 0, K + 1);
  a.forecasts = SafeArrayCreateVector(vt, 0, N);
  if (!a.input || !a.targets || !a.weights || !a.forecasts) return false;
  cells.assign(static_cast<std::size_t>(K) * N, 0.0);
  targets.assign(N, 0.0);
  unsigned state = 2463534242u;
  for (int obs = 0; obs < N; ++obs) {
    double t = 3.0;
    for (int col = 0; col < K; ++col) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const double x = (state % 20001u) / 100.0 - 100.0;
      cells[static_cast<std::size_t>(obs) * K + col] = x;
      Put(a.input, static_cast<std::size_t>(obs) * K + col, x, variants);
      t += (col % 2 ? -0.5 : 1.25) * (col + 1) * x;
    }
    targets[obs] = t + (state % 1000u) / 1000.0;
    Put(a.targets, obs, targets[obs], variants);
  }
  return true;
}

struct Row {
  double total, read, solve, trace, format;
};

// A trace file that takes every byte and keeps none: what the trace costs without the file.
class DiscardingTrace : public tarnix::TraceFile {
 public:
  bool Open() override { return true; }
  bool Write(const char*, std::size_t) override { return true; }
  void Close() override {}
};

Row Measure(int K, int N, bool variants, IMatrix* matrix) {
  Arrays a;
  std::vector<double> cells, targets;
  if (!MakeArrays(K, N, variants, a, cells, targets)) {
    std::printf("K=%d N=%d: arrays could not be made\n", K, N);
    return {};
  }
  const double budget = static_cast<double>(K) * N > 1e6 ? 0.0 : 0.5;
  Row row{};
  HRESULT hr = S_OK;
  row.total = Time(
      [&] {
        int count = 0;
        double ratio = 0;
        hr = matrix->ComputeMatrix(&a.input, &a.targets, &a.weights, &count, &ratio, &a.forecasts);
      },
      budget);
  if (hr != S_OK) std::printf("K=%d N=%d: ComputeMatrix returned 0x%08lx\n", K, N, hr);

  // Reading: the table through the safe-array layer, as the method reads it.
  std::vector<double> table(cells.size());
  tarnix::WorkVariant work;
  row.read = Time([&] { tarnix::ReadElements(a.input, table.size(), table.data(), work.get()); },
                  budget);
  if (table != cells) std::printf("K=%d N=%d: table read back wrong\n", K, N);

  // Solving and tracing: the engine on the same rows, without and with the trace file.
  std::vector<const double*> rows(N);
  for (int obs = 0; obs < N; ++obs) rows[obs] = cells.data() + static_cast<std::size_t>(obs) * K;
  std::vector<double> weights(K + 1), forecasts(N);
  double ratio = 0;
  row.solve = Time(
      [&] {
        tarnix::FitAndScore(rows.data(), K, N, targets.data(), weights.data(), ratio,
                            forecasts.data(), nullptr, nullptr);
      },
      budget);
  const double traced = Time(
      [&] {
        tarnix::Win32TraceFile trace;
        tarnix::FitAndScore(rows.data(), K, N, targets.data(), weights.data(), ratio,
                            forecasts.data(), &trace, nullptr);
      },
      budget);
  row.trace = traced > row.solve ? traced - row.solve : 0.0;
  const double formatted = Time(
      [&] {
        DiscardingTrace trace;
        tarnix::FitAndScore(rows.data(), K, N, targets.data(), weights.data(), ratio,
                            forecasts.data(), &trace, nullptr);
      },
      budget);
  row.format = formatted > row.solve ? formatted - row.solve : 0.0;
  return row;
}

void Print(int K, int N, bool variants, const Row& r) {
  const double share = r.total > 0 ? 100.0 / r.total : 0.0;
  std::printf("%-8s %3d %8d %11.3f %8.1f %8.1f %8.1f %9.1f %8.1f %10.3f\n",
              variants ? "variant" : "double", K, N, r.total * 1e3, r.read * share,
              r.solve * share, r.trace * share, r.format * share,
              100.0 - (r.read + r.solve + r.trace) * share, r.total * 1e6 / N);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false, variants = false;
  int onlyK = 0, onlyN = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full") == 0) full = true;
    else if (std::strcmp(argv[i], "--variants") == 0) variants = true;
    else if (std::strncmp(argv[i], "--k=", 4) == 0) onlyK = std::atoi(argv[i] + 4);
    else if (std::strncmp(argv[i], "--n=", 4) == 0) onlyN = std::atoi(argv[i] + 4);
  }
  const int ks[] = {1, 2, 3, 5, 10, 15, 20, 25, 30};
  const int ns[] = {10, 100, 1000, 10000, 100000, 1000000};
  IMatrix* matrix = tarnix_bench::NewMatrix();

  std::printf("ComputeMatrix (IMatrix table of Tarnix.dll, arrays of doubles unless marked), trace to %s\n",
              tarnix::kTracePath);
  std::printf("shares of the total: read = reading the caller's table, solve = the fit "
              "without trace, trace = formatting and writing the trace (of which format = "
              "formatting alone), other = the rest of the call\n");
  std::printf("%-8s %3s %8s %11s %8s %8s %8s %9s %8s %10s\n", "arrays", "K", "N", "total ms",
              "read %", "solve %", "trace %", "format %", "other %", "us per obs");
  for (int K : ks) {
    if (onlyK && K != onlyK) continue;
    for (int N : ns) {
      if (onlyN && N != onlyN) continue;
      if (!full && !onlyK && !onlyN && static_cast<double>(K) * N > 1e7) continue;
      Print(K, N, false, Measure(K, N, false, matrix));
    }
  }
  if (variants) {
    for (int K : {1, 10}) {
      for (int N : {1000, 100000}) Print(K, N, true, Measure(K, N, true, matrix));
    }
  }
  matrix->Release();
  return 0;
}
