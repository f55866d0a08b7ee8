// CreateForecastMatrix under Wine, through the IMatrix table of the built DLL, with VARIANT
// arrays as a script page passes them: the four problems (n, k, N) on all processors and
// on one, for the score modes, the cost per selection as the candidate count grows, and
// the literal one-selection-at-a-time baseline for the first two problems.
//
//   wbench_search.exe [--baseline | --baseline-only] [--modes=013] [--skip-large]
//
// One processor means a process affinity mask of one processor: the component reads the
// mask at every call and starts no more threads than the processors it names. --baseline
// adds the baseline (factorial inversion, every element re-read for every selection by one
// SafeArrayGetElement each, as the legacy design did); at (20, 4, 1000) it takes tens of
// seconds and runs once.
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "component/matrix_methods.h"
#include "component/com/safe_array_access.h"
#include "component/com/variant_conversion.h"
#include "literal_baseline.h"
#include "search/search_members.h"
#include "tarnix_dll.h"
#include "wine_timing.h"

namespace {

using tarnix_bench::Now;
using tarnix_bench::Time;

std::uint64_t Selections(int n, int k) {
  std::uint64_t c = 1;
  for (int i = 1; i <= k; ++i) c = c * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  return c;
}

constexpr double kFraction = 0.8;  // fitted on the leading 80 % of the observations

// The caller's arrays of one call, VARIANTs holding doubles as a script's arrays do.
struct ScriptArrays {
  SAFEARRAY* input = nullptr;
  SAFEARRAY* targets = nullptr;
  SAFEARRAY* weights = nullptr;
  SAFEARRAY* forecasts = nullptr;
  SAFEARRAY* columns = nullptr;
  ScriptArrays() = default;
  ScriptArrays(const ScriptArrays&) = delete;
  ScriptArrays& operator=(const ScriptArrays&) = delete;
  ~ScriptArrays() {
    for (SAFEARRAY* a : {input, targets, weights, forecasts, columns})
      if (a != nullptr) SafeArrayDestroy(a);
  }
};

void Put(SAFEARRAY* array, std::size_t i, double value) {
  VARIANT& v = static_cast<VARIANT*>(array->pvData)[i];
  V_VT(&v) = VT_R8;
  V_R8(&v) = value;
}

// Random candidates in [−1, 1); the targets follow four of them plus noise.
bool MakeArrays(int n, int k, int N, ScriptArrays& a) {
  SAFEARRAYBOUND table[2] = {{static_cast<ULONG>(n), 0}, {static_cast<ULONG>(N), 0}};
  a.input = SafeArrayCreate(VT_VARIANT, 2, table);
  a.targets = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(N));
  a.weights = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(k + 1));
  a.forecasts = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(N));
  a.columns = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(k));
  if (!a.input || !a.targets || !a.weights || !a.forecasts || !a.columns) return false;
  std::uint64_t state = 88172645463325252ull;
  auto uniform = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  };
  std::vector<double> row(static_cast<std::size_t>(n));
  for (int obs = 0; obs < N; ++obs) {
    for (int col = 0; col < n; ++col) {
      row[static_cast<std::size_t>(col)] = uniform();
      Put(a.input, static_cast<std::size_t>(obs) * n + col, row[static_cast<std::size_t>(col)]);
    }
    const double t = 3.0 + row[1 % n] - 2.0 * row[3 % n] + 0.5 * row[5 % n] + row[n - 1] + 0.3 * uniform();
    Put(a.targets, static_cast<std::size_t>(obs), t);
  }
  return true;
}

struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  double rMax = 0.0;
  std::vector<std::int32_t> columns;
};

Outcome Search(IMatrix* matrix, ScriptArrays& a, int k, double mode) {
  Outcome out;
  int count = k;
  out.rMax = mode;
  double checkpc = kFraction;
  out.hr = matrix->CreateForecastMatrix(&a.input, &a.targets, &a.weights, &count, &out.rMax,
                                        &a.forecasts, &a.columns, &checkpc);
  for (int i = 0; i < k; ++i) {
    const VARIANT& v = static_cast<const VARIANT*>(a.columns->pvData)[i];
    out.columns.push_back(V_VT(&v) == VT_I4 ? V_I4(&v) : -1);
  }
  return out;
}

std::string Columns(const std::vector<std::int32_t>& c) {
  std::string s;
  for (std::int32_t v : c) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

// The processors this process may use, and switching between all of them and one.
struct Processors {
  DWORD_PTR all = 1;
  int count = 1;
  Processors() {
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &all, &system);
    count = 0;
    for (DWORD_PTR m = all; m != 0; m &= m - 1) ++count;
  }
  void UseAll() const { SetProcessAffinityMask(GetCurrentProcess(), all); }
  void UseOne() const { Use(1); }
  // The first `count` processors of the mask.
  void Use(int count) const {
    DWORD_PTR mask = 0;
    for (DWORD_PTR rest = all; rest != 0 && count > 0; rest &= rest - 1, --count) mask |= rest & (~rest + 1);
    SetProcessAffinityMask(GetCurrentProcess(), mask);
  }
};

// The caller's arrays as the legacy design read them: every element fetched by its own
// SafeArrayGetElement and converted through a VARIANT, every result stored by its own
// SafeArrayPutElement.
class ElementCallArrays : public tarnix::MethodArrays {
 public:
  explicit ElementCallArrays(ScriptArrays& a) : a_(a) {}
  bool FetchInput(std::int32_t column, std::int32_t observation, double& value) override {
    try {
      value = tarnix::FetchStrict(a_.input, static_cast<ULONG>(column), static_cast<ULONG>(observation), work_.get());
      return true;
    } catch (...) {
      return false;
    }
  }
  bool FetchTarget(std::int32_t i, double& value) override {
    try {
      value = tarnix::FetchLenient(a_.targets, static_cast<ULONG>(i), work_.get());
      return true;
    } catch (...) {
      return false;
    }
  }
  void StoreForecast(std::int32_t i, double value) override {
    tarnix::StoreDouble(a_.forecasts, static_cast<ULONG>(i), value, work_.get());
  }
  void StoreWeight(std::int32_t i, double value) override {
    tarnix::StoreDouble(a_.weights, static_cast<ULONG>(i), value, work_.get());
  }
  void StoreColumnNumber(std::int32_t i, std::int32_t value) override {
    tarnix::StoreInt32(a_.columns, static_cast<ULONG>(i), value, work_.get());
  }
  void StoreTarget(std::int32_t i, double value) override {
    tarnix::StoreDouble(a_.targets, static_cast<ULONG>(i), value, work_.get());
  }

 private:
  ScriptArrays& a_;
  tarnix::WorkVariant work_;
};

Outcome Baseline(ScriptArrays& a, int n, int k, int N, double mode) {
  tarnix::MatrixMembers object;
  tarnix::SearchMembers members{object.m_checkValue, object.m_scoreMode, object.m_weightList};
  tarnix::BeginSearch(members, mode);
  ElementCallArrays access(a);
  const tarnix::SearchOutcome result = tarnix::bench::LiteralBaselineSearch(members, access, n, N, k, kFraction);
  Outcome out;
  out.hr = S_OK;
  out.rMax = result.rMax;
  for (int i = 0; i < k; ++i) {
    const VARIANT& v = static_cast<const VARIANT*>(a.columns->pvData)[i];
    out.columns.push_back(V_VT(&v) == VT_I4 ? V_I4(&v) : -1);
  }
  return out;
}

// Two VARIANT vectors hold the same doubles, to the bit.
bool SameDoubles(SAFEARRAY* x, SAFEARRAY* y) {
  if (x->rgsabound[0].cElements != y->rgsabound[0].cElements) return false;
  for (ULONG i = 0; i < x->rgsabound[0].cElements; ++i) {
    const VARIANT& u = static_cast<const VARIANT*>(x->pvData)[i];
    const VARIANT& v = static_cast<const VARIANT*>(y->pvData)[i];
    if (V_VT(&u) != V_VT(&v) || std::memcmp(&V_R8(&u), &V_R8(&v), sizeof(double)) != 0) return false;
  }
  return true;
}

struct Problem {
  int n, k, N;
};

const Problem kProblems[] = {{12, 4, 500}, {20, 4, 1000}, {30, 5, 2000}, {40, 6, 5000}};

// The four problems in each mode, on all processors and on one.
void RunProblems(IMatrix* matrix, const Processors& processors, const std::string& modes, bool skipLarge) {
  std::printf("%4s %3s %6s %10s %5s %12s %12s %8s %12s %8s %10s %s\n", "n", "k", "N",
              "selections", "mode", "all ms", "one ms", "threads", "ns/sel one", "rMax",
              "columns", "same on one");
  for (const Problem& p : kProblems) {
    if (skipLarge && p.n == 40) continue;
    ScriptArrays a;
    if (!MakeArrays(p.n, p.k, p.N, a)) {
      std::printf("(%d, %d, %d): arrays could not be made\n", p.n, p.k, p.N);
      continue;
    }
    const double budget = p.n >= 40 ? 0.0 : 1.0;
    for (char m : modes) {
      const double mode = m - '0';
      Outcome all, one;
      processors.UseAll();
      const double tAll = Time([&] { all = Search(matrix, a, p.k, mode); }, budget);
      processors.UseOne();
      const double tOne = Time([&] { one = Search(matrix, a, p.k, mode); }, budget);
      processors.UseAll();
      const bool same = all.hr == S_OK && one.hr == S_OK && all.columns == one.columns &&
                        std::memcmp(&all.rMax, &one.rMax, sizeof(double)) == 0;
      std::printf("%4d %3d %6d %10llu %5d %12.3f %12.3f %8.1f %12.1f %8.4f %10s %s\n", p.n, p.k, p.N,
                  static_cast<unsigned long long>(Selections(p.n, p.k)), static_cast<int>(mode),
                  tAll * 1e3, tOne * 1e3, tOne / tAll,
                  tOne * 1e9 / static_cast<double>(Selections(p.n, p.k)), all.rMax,
                  Columns(all.columns).c_str(), same ? "yes" : "NO");
      std::fflush(stdout);
    }
  }
}

// Time against the number of processors, which is the number of threads the search may
// start: the start of every thread is part of the call.
void RunProcessorCounts(IMatrix* matrix, const Processors& processors) {
  std::printf("\ntime against the processors the process may use, mode 0, ms\n");
  std::printf("%4s %3s %6s", "n", "k", "N");
  std::vector<int> counts;
  for (int c : {1, 2, 4, 8, 15, 16, 32, 64})
    if (c <= processors.count) counts.push_back(c);
  if (counts.back() != processors.count) counts.push_back(processors.count);
  for (int c : counts) std::printf(" %9d", c);
  std::printf("\n");
  for (const Problem& p : {kProblems[1], kProblems[2]}) {
    ScriptArrays a;
    if (!MakeArrays(p.n, p.k, p.N, a)) continue;
    std::printf("%4d %3d %6d", p.n, p.k, p.N);
    for (int c : counts) {
      processors.Use(c);
      std::printf(" %9.3f", Time([&] { Search(matrix, a, p.k, 0.0); }, 0.5) * 1e3);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  processors.UseAll();
}

// The cost per selection as the candidate count grows: k = 4, N = 1000, one processor.
void RunPerSelection(IMatrix* matrix, const Processors& processors) {
  std::printf("\ncost per selection against n: k = 4, N = 1000, one processor\n");
  std::printf("(marginal: the time added per selection added since the previous n, which "
              "leaves out the reading of the table once per call)\n");
  std::printf("%4s %10s %5s %12s %12s %14s\n", "n", "selections", "mode", "one ms", "ns/sel",
              "marginal ns");
  processors.UseOne();
  double previous[2] = {0.0, 0.0};
  std::uint64_t previousSelections = 0;
  for (int n : {8, 12, 16, 20, 24, 28, 32, 40}) {
    ScriptArrays a;
    if (!MakeArrays(n, 4, 1000, a)) continue;
    const std::uint64_t selections = Selections(n, 4);
    for (int mode = 0; mode < 2; ++mode) {
      const double t = Time([&] { Search(matrix, a, 4, mode); }, 0.5);
      std::printf("%4d %10llu %5d %12.3f %12.1f", n, static_cast<unsigned long long>(selections), mode,
                  t * 1e3, t * 1e9 / static_cast<double>(selections));
      if (previousSelections > 0) {
        std::printf(" %14.1f", (t - previous[mode]) * 1e9 / static_cast<double>(selections - previousSelections));
      }
      std::printf("\n");
      std::fflush(stdout);
      previous[mode] = t;
    }
    previousSelections = selections;
  }
  processors.UseAll();
}

// The literal baseline for the first two problems, once each, against the DLL.
void RunBaseline(IMatrix* matrix, const Processors& processors) {
  std::printf("\nliteral baseline (one selection at a time, factorial inversion, one "
              "SafeArrayGetElement per element and selection), mode 0, run once\n");
  std::printf("%4s %3s %6s %12s %12s %12s %10s %10s %s\n", "n", "k", "N", "baseline s", "all ms",
              "one ms", "x (all)", "x (one)", "same result");
  for (const Problem& p : {kProblems[0], kProblems[1]}) {
    ScriptArrays a, b;
    if (!MakeArrays(p.n, p.k, p.N, a) || !MakeArrays(p.n, p.k, p.N, b)) continue;
    Outcome slow, fast;
    const double t0 = Now();
    slow = Baseline(a, p.n, p.k, p.N, 0.0);
    const double tSlow = Now() - t0;
    processors.UseAll();
    const double tAll = Time([&] { fast = Search(matrix, b, p.k, 0.0); }, 1.0);
    processors.UseOne();
    const double tOne = Time([&] { Search(matrix, b, p.k, 0.0); }, 1.0);
    processors.UseAll();
    // The fast search leaves what the baseline leaves, element for element.
    const bool same = slow.columns == fast.columns &&
                      std::memcmp(&slow.rMax, &fast.rMax, sizeof(double)) == 0 &&
                      SameDoubles(a.weights, b.weights) && SameDoubles(a.forecasts, b.forecasts);
    std::printf("%4d %3d %6d %12.2f %12.3f %12.3f %10.0f %10.0f %s\n", p.n, p.k, p.N, tSlow,
                tAll * 1e3, tOne * 1e3, tSlow / tAll, tSlow / tOne, same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool baseline = false, skipLarge = false, onlyBaseline = false;
  std::string modes = "013";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--baseline") == 0) baseline = true;
    else if (std::strcmp(argv[i], "--baseline-only") == 0) baseline = onlyBaseline = true;
    else if (std::strcmp(argv[i], "--skip-large") == 0) skipLarge = true;
    else if (std::strncmp(argv[i], "--modes=", 8) == 0) modes = argv[i] + 8;
    else {
      std::fprintf(stderr, "usage: wbench_search.exe [--baseline | --baseline-only] [--modes=013] "
                           "[--skip-large]\n");
      return 2;
    }
  }
  IMatrix* matrix = tarnix_bench::NewMatrix();
  const Processors processors;
  std::printf("CreateForecastMatrix through the IMatrix table of Tarnix.dll, VARIANT arrays, "
              "fit fraction %.1f; all = %d processors, one = an affinity mask of one\n",
              kFraction, processors.count);
  if (!onlyBaseline) {
    RunProblems(matrix, processors, modes, skipLarge);
    RunProcessorCounts(matrix, processors);
    RunPerSelection(matrix, processors);
  }
  if (baseline) RunBaseline(matrix, processors);
  matrix->Release();
  return 0;
}
