// The fast search behind the IMatrix table must leave exactly what the one-selection-at-a-
// time search leaves: on random problems of every kind (VARIANT and double arrays,
// collinear and constant columns, every mode, several fractions, an element that fails
// part way through the visit order, short output arrays, lower bounds), on any number of
// processors, and for arrays shared between roles, where only the literal order of reads
// and stores gives the right answer.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "method_table.h"
#include "safe_arrays.h"
#include "search_call.h"
#include "search_fixtures.h"

namespace tarnix_test {
namespace {

using tarnix::testing::Random;

struct ProblemShape {
  int n, k, N;
};

// A column of one of several kinds, some of them collinear with earlier columns or with
// the intercept, some with repeated values (so that scores can tie).
std::vector<double> RandomColumn(Random& random, const std::vector<std::vector<double>>& earlier, int N) {
  std::vector<double> c(static_cast<std::size_t>(N));
  const int kind = earlier.empty() ? 0 : random.Below(24);
  const auto& other = earlier.empty() ? c : earlier[static_cast<std::size_t>(random.Below(static_cast<int>(earlier.size())))];
  for (int obs = 0; obs < N; ++obs) {
    double& v = c[static_cast<std::size_t>(obs)];
    switch (kind) {
      case 0: case 1: case 2: case 3: v = random.Uniform(-50.0, 50.0); break;
      case 4: v = static_cast<double>(random.Below(5)); break;              // small integers
      case 5: v = other[static_cast<std::size_t>(obs)]; break;              // a copy
      case 6: v = -2.0 * other[static_cast<std::size_t>(obs)]; break;       // a multiple
      case 7: v = 0.1 * other[static_cast<std::size_t>(obs)] + 3.0; break;  // nearly collinear
      case 8: v = 7.25; break;                                              // constant
      case 9: v = random.Uniform(-1e6, 1e6); break;                         // large
      case 10: v = random.Uniform(-1e160, 1e160); break;                    // squares overflow
      case 11: v = random.Uniform(-1e-160, 1e-160); break;                  // squares underflow
      default: v = random.Uniform(-5.0, 5.0); break;
    }
  }
  if (kind == 12 || kind == 13) {
    // One element that is not a finite number.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    c[static_cast<std::size_t>(random.Below(N))] = odd[random.Below(3)];
  }
  return c;
}

Variant ScriptValue(Random& random, double v) {
  // What a script's array may hold for a number: mostly doubles, integers as 16- or
  // 32-bit integers or as text.
  if (v == std::floor(v) && std::fabs(v) < 30000) {
    switch (random.Below(4)) {
      case 0: return Variant::I2(static_cast<short>(v));
      case 1: return Variant::I4(static_cast<long>(v));
      case 2: {
        const std::wstring text = std::to_wstring(static_cast<long>(v));
        return Variant::Str(text.c_str());
      }
      default: break;
    }
  }
  return Variant::R8(v);
}

// A random CreateForecastMatrix call; `what` describes it for failure messages.
SearchCall RandomCall(Random& random, const ProblemShape& shape, std::string& what) {
  const int n = shape.n, k = shape.k, N = shape.N;
  std::vector<std::vector<double>> columns;
  for (int col = 0; col < n; ++col) columns.push_back(RandomColumn(random, columns, N));
  std::vector<double> targets(static_cast<std::size_t>(N));
  const double shift = random.Below(2) ? 100.0 : 0.0;  // positive targets give mode 2 a measure
  for (int obs = 0; obs < N; ++obs) {
    double t = shift + random.Uniform(-1.0, 1.0);
    for (int j = 0; j < 3; ++j) t += (j + 1) * columns[static_cast<std::size_t>((j * 5 + 1) % n)][static_cast<std::size_t>(obs)];
    targets[static_cast<std::size_t>(obs)] = random.Below(8) == 0 ? std::round(t) : t;
  }
  if (random.Below(15) == 0) targets[static_cast<std::size_t>(random.Below(N))] = std::numeric_limits<double>::infinity();
  if (random.Below(15) == 0) targets[static_cast<std::size_t>(random.Below(N))] = std::numeric_limits<double>::quiet_NaN();
  if (random.Below(15) == 0) targets[static_cast<std::size_t>(random.Below(N))] = 0.0;
  const double modes[] = {0, 1, 2, 3, 4, 5, -1, 1.9};
  const double fractions[] = {1.0, 1.0, 0.8, 0.55, 0.3, 1.7, 0.0};
  SearchCall call;
  call.count = k;
  call.value = modes[random.Below(8)];
  call.checkpc = fractions[random.Below(7)];
  const bool doubles = random.Below(3) == 0;
  const LONG lower = random.Below(4) == 0 ? 1 : 0;
  if (doubles) {
    call.arrays[kInput] = Array::DoubleTable(columns, lower, lower);
    call.arrays[kTargets] = Array::Doubles(targets, lower);
  } else {
    std::vector<std::vector<Variant>> cells(static_cast<std::size_t>(n));
    for (int col = 0; col < n; ++col)
      for (int obs = 0; obs < N; ++obs)
        cells[static_cast<std::size_t>(col)].push_back(ScriptValue(random, columns[static_cast<std::size_t>(col)][static_cast<std::size_t>(obs)]));
    call.arrays[kInput] = Array::VariantTable(cells, lower, lower);
    call.arrays[kTargets] = Array::Variants(Numbers(targets), lower);
    if (random.Below(4) == 0) {
      // An element that does not convert, met part way through the visit order.
      const int col = random.Below(n), obs = random.Below(N);
      call[kInput].PutVariant(static_cast<ULONG>(col), static_cast<ULONG>(obs),
                              random.Below(2) ? Variant::Str(L"n/a") : Variant::Null());
      what += " bad element at (" + std::to_string(col) + ", " + std::to_string(obs) + ")";
    } else if (random.Below(20) == 0) {
      call[kTargets].PutVariant(static_cast<ULONG>(random.Below(N)), Variant::Str(L"?"));
      what += " bad target";
    }
  }
  const bool shortOutputs = random.Below(3) == 0;
  const int size = std::max(k, 1);  // a selection size of 0 or below still gets arrays
  const ULONG weights = static_cast<ULONG>(shortOutputs ? random.Below(size + 2) : size + 1);
  const ULONG forecasts = static_cast<ULONG>(shortOutputs ? random.Below(N + 1) : N);
  const ULONG numbers = static_cast<ULONG>(shortOutputs ? random.Below(size + 1) : size);
  if (random.Below(3) == 0) {
    call.arrays[kWeights] = Array::Doubles(std::vector<double>(weights, -1.0), lower);
    call.arrays[kForecasts] = Array::Doubles(std::vector<double>(forecasts, -1.0), lower);
    call.arrays[kColumns] = Array(VT_I4, numbers, lower);
  } else {
    call.arrays[kWeights] = Markers(weights, Variant::Str(L"old"), lower);
    call.arrays[kForecasts] = Markers(forecasts, Variant::Str(L"old"), lower);
    call.arrays[kColumns] = Markers(numbers, Variant::I2(-1), lower);
  }
  what += " n=" + std::to_string(n) + " k=" + std::to_string(k) + " N=" + std::to_string(N) +
          " mode " + std::to_string(call.value) + " fraction " + std::to_string(call.checkpc) +
          (doubles ? " doubles" : " variants") + (shortOutputs ? " short outputs" : "") +
          (lower ? " lower bound 1" : "");
  return call;
}

TEST(ForecastExactness, RandomProblemsGiveTheLiteralResult) {
  const MethodTable table = TableMethods();
  Random random(20240601);
  int failed = 0, nothingFitted = 0, stored = 0;
  for (int trial = 0; trial < 500; ++trial) {
    ProblemShape shape;
    shape.n = 1 + random.Below(12);
    shape.k = 1 + random.Below(std::min(shape.n, 5));
    if (random.Below(40) == 0) shape.k = random.Below(2) ? shape.n + 1 : -random.Below(2);
    shape.N = 1 + random.Below(random.Below(4) == 0 ? 12 : 150);
    std::string what = "trial " + std::to_string(trial);
    SearchCall call = RandomCall(random, shape, what);
    const CallResult want = LiteralCreateForecastMatrix(call);
    const CallResult got = CallCreateForecastMatrix(table, call);
    ExpectSameResult(got, want, what);
    failed += want.value == -5.0;
    nothingFitted += want.value == -9.0;
    stored += !want.cells[kWeights].empty() && want.cells[kWeights][0] != "BSTR old" &&
              want.cells[kWeights][0] != DoubleCell(-1.0);
    if (::testing::Test::HasFailure()) break;  // one problem's report is enough
  }
  std::printf("%d problems failed part way, %d fitted nothing, %d stored\n", failed, nothingFitted, stored);
  // The random problems reach every outcome.
  EXPECT_GT(failed, 40);
  EXPECT_GT(nothingFitted, 40);
  EXPECT_GT(stored, 120);
}

// The threads of this process, as the system lists them.
int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Larger searches, worth several threads: the component uses as many as the process may
// run on, read for every call, and the result is the same for one, two, three and all.
// The threads a call starts have ended when it returns.
TEST(ForecastExactness, AnyNumberOfProcessorsGivesTheLiteralResult) {
  const MethodTable table = TableMethods();
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // One processor, the first two, the first three, all of them.
  std::vector<DWORD_PTR> masks;
  DWORD_PTR taken = 0;
  for (DWORD_PTR rest = process; rest != 0 && masks.size() < 3; rest &= rest - 1) {
    taken |= rest & (~rest + 1);
    masks.push_back(taken);
  }
  if (masks.back() != process) masks.push_back(process);
  Random random(99);
  // Each is worth more threads from its second or third window of selections on.
  const ProblemShape shapes[] = {{18, 4, 600}, {22, 3, 900}, {14, 6, 300}, {40, 2, 1500}};
  for (const ProblemShape& shape : shapes) {
    for (int variant = 0; variant < 3; ++variant) {
      std::string what = "n=" + std::to_string(shape.n) + " k=" + std::to_string(shape.k);
      SearchCall call = RandomCall(random, shape, what);
      const CallResult want = LiteralCreateForecastMatrix(call);
      for (DWORD_PTR mask : masks) {
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask));
        DWORD_PTR now = 0;
        ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &now, &system));
        ASSERT_EQ(now, mask);
        SearchCall copy = call.Copy();
        const int threads = ThreadsOfThisProcess();
        ASSERT_GT(threads, 0);
        ExpectSameResult(CallCreateForecastMatrix(table, copy), want,
                         what + " mask " + std::to_string(static_cast<unsigned long long>(mask)));
        EXPECT_EQ(ThreadsOfThisProcess(), threads) << what;
      }
    }
  }
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
}

// A second descriptor over (part of) another array's data, as a compiled caller can make.
Array View(const Array& of, ULONG first, ULONG count) {
  SAFEARRAY* view = nullptr;
  EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_VARIANT, 1, &view), S_OK);
  view->cbElements = sizeof(VARIANT);
  view->fFeatures |= FADF_STATIC;
  view->rgsabound[0].cElements = count;
  view->rgsabound[0].lLbound = 0;
  view->pvData = static_cast<VARIANT*>(of.get()->pvData) + first;
  return Array::Adopt(view);
}

// Frees the descriptors made by View, which own no data, before the data goes.
void DetachViews(SearchCall& call) {
  for (Array& a : call.arrays) {
    if (a.get() != nullptr && (a.get()->fFeatures & FADF_STATIC) != 0) {
      EXPECT_EQ(SafeArrayDestroyDescriptor(a.get()), S_OK);
      *a.slot() = nullptr;
    }
  }
}

// Arrays shared between roles. When a store into the forecasts or weights can change a
// later read of the targets (the same array, or descriptors over the same data), only the
// literal order of reads and stores gives the right answer, and the result then differs
// from that of separate arrays. Outputs shared with each other, or with the column numbers,
// keep the fast route; all must equal the literal search over the same sharing.
TEST(ForecastExactness, SharedArraysGiveTheLiteralResult) {
  const MethodTable table = TableMethods();
  struct Case {
    const char* name;
    std::function<void(SearchCall&)> share;
    bool readsChange;
  };
  const std::vector<Case> cases = {
      {"targets as forecasts", [](SearchCall& c) { c.Share(kForecasts, kTargets); }, true},
      {"targets as weights", [](SearchCall& c) { c.Share(kWeights, kTargets); }, true},
      {"forecasts as weights", [](SearchCall& c) { c.Share(kWeights, kForecasts); }, false},
      {"targets as column numbers", [](SearchCall& c) { c.Share(kColumns, kTargets); }, false},
      {"weights as column numbers", [](SearchCall& c) { c.Share(kColumns, kWeights); }, false},
      {"forecasts a second descriptor over the targets",
       [](SearchCall& c) { c.arrays[kForecasts] = View(c.arrays[kTargets], 0, c.arrays[kTargets].get()->rgsabound[0].cElements); },
       true},
      {"weights a descriptor over targets 3 and on",
       [](SearchCall& c) { c.arrays[kWeights] = View(c.arrays[kTargets], 3, 4); }, true},
      {"forecasts a descriptor over the input table",
       [](SearchCall& c) { c.arrays[kForecasts] = View(c.arrays[kInput], 40, 30); }, true},
  };
  for (const Case& test : cases) {
    for (int seed = 0; seed < 6; ++seed) {
      const double mode = seed % 3 == 0 ? 0.0 : seed % 3 == 1 ? 1.0 : 3.0;
      const Data data = Linear(6, 30, {{1, 2.0}, {4, -1.0}}, 1.0, 100 + static_cast<std::uint64_t>(seed));
      const int k = 2 + seed % 2;
      auto make = [&] {
        SearchCall c = ForecastCall(data, k, mode, 0.9);
        test.share(c);
        return c;
      };
      const std::string name = std::string(test.name) + " seed " + std::to_string(seed);
      SearchCall reference = make();
      const CallResult want = LiteralCreateForecastMatrixInPlace(reference);
      SearchCall call = make();
      const CallResult got = CallCreateForecastMatrix(table, call);
      ExpectSameResult(got, want, name);
      if (test.readsChange) {
        // Separate arrays give another result: the sharing mattered.
        const CallResult separate = LiteralCreateForecastMatrix(ForecastCall(data, k, mode, 0.9));
        EXPECT_TRUE(Bits(separate.value) != Bits(want.value) ||
                    separate.cells[kWeights] != want.cells[kWeights] ||
                    separate.cells[kForecasts] != want.cells[kForecasts])
            << name;
      }
      DetachViews(call);
      DetachViews(reference);
    }
  }
}

}  // namespace
}  // namespace tarnix_test
