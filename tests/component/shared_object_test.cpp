// One object called from sixteen threads at once, as a free-threaded client or a script page
// host that keeps one object for many requests may call it: every call gives, to the bit,
// what the same call gives on its own, and the heaps are intact afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "method_table.h"
#include "safe_arrays.h"
#include "search_call.h"

namespace tarnix_test {
namespace {

constexpr int kThreads = 16;
constexpr int kRoundsPerThread = 24;

// One kind of call on fresh copies of its arrays; the calls share the object's members
// between them: the score mode (every search in another mode), the weight list (emptied,
// released and refilled by every fit) and the check value.
struct Job {
  std::string name;
  SearchCall arrays;
  std::function<CallResult(const MethodTable&, SearchCall&)> run;
};

CallResult RunComputeMatrix(const MethodTable& methods, SearchCall& call) {
  int count = call.count;
  double ratio = call.value;
  const HRESULT hr = methods.computeMatrix(call.Slot(kInput), call.Slot(kTargets),
                                           call.Slot(kWeights), &count, &ratio,
                                           call.Slot(kForecasts));
  return ResultOf(call, hr, count, ratio, call.checkpc);
}

std::vector<Job> Jobs() {
  std::vector<Job> jobs;
  const Data data = Linear(6, 20, {{1, 2.0}, {4, -1.0}}, 0.5, 404);
  for (double mode : {0.0, 1.0, 2.0, 3.0, 4.0}) {
    jobs.push_back({"CreateForecastMatrix mode " + std::to_string(mode),
                    ForecastCall(data, 2, mode, 0.8), CallCreateForecastMatrix});
  }
  SearchCall sweep;
  sweep.arrays[kInput] = VariantColumns({{1, 2, 4}, {3, 5, 1}, {4, 1, 7}, {2, 2, 9}, {8, 3, 1}, {5, 7, 2}});
  sweep.arrays[kTargets] = Array::Variants(Numbers({7.0, 9.0, 4.0}));
  sweep.arrays[kWeights] = Markers(5, Variant::Str(L"old"));
  sweep.arrays[kForecasts] = Markers(3, Variant::Str(L"old"));
  jobs.push_back({"ComputeMatrixEx", std::move(sweep), CallComputeMatrixEx});
  SearchCall fit;
  fit.arrays[kInput] = VariantColumns({data.columns[1], data.columns[4]});
  fit.arrays[kTargets] = Array::Doubles(data.targets);
  fit.arrays[kWeights] = Array(VT_R8, 3);
  fit.arrays[kForecasts] = Markers(20, Variant::Str(L"old"));
  jobs.push_back({"ComputeMatrix", std::move(fit), RunComputeMatrix});
  return jobs;
}

bool SameCells(const CallResult& a, const CallResult& b) {
  auto same = [](double x, double y) { return Bits(x) == Bits(y) || (x != x && y != y); };
  return a.hr == b.hr && a.count == b.count && same(a.value, b.value) &&
         same(a.checkpc, b.checkpc) && a.cells == b.cells;
}

// Every heap of the process passes the platform's own consistency check.
bool HeapsAreIntact() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapValidate(heaps[i], 0, nullptr)) return false;
  }
  return true;
}

class SharedObjectTest : public ::testing::TestWithParam<Route> {};

TEST_P(SharedObjectTest, SixteenThreadsOnOneObjectGetTheSingleThreadedResults) {
  const MethodTable methods = MethodsFor(GetParam());
  const std::vector<Job> jobs = Jobs();
  // What each call gives with the object to itself.
  std::vector<CallResult> alone;
  for (const Job& job : jobs) {
    SearchCall call = job.arrays.Copy();
    alone.push_back(job.run(methods, call));
    ASSERT_EQ(alone.back().hr, S_OK) << job.name;
  }

  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The arrays of every round are made before the start, so that the calls overlap.
      std::vector<SearchCall> calls;
      for (int round = 0; round < kRoundsPerThread; ++round)
        calls.push_back(jobs[static_cast<std::size_t>((t + round) % jobs.size())].arrays.Copy());
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRoundsPerThread; ++round) {
        const std::size_t j = static_cast<std::size_t>((t + round) % jobs.size());
        const CallResult got = jobs[j].run(methods, calls[static_cast<std::size_t>(round)]);
        if (!SameCells(got, alone[j])) wrong[static_cast<std::size_t>(t)].push_back(jobs[j].name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(wrong[static_cast<std::size_t>(t)].empty())
        << "thread " << t << ": " << wrong[static_cast<std::size_t>(t)].size()
        << " calls differ from the call alone, first " << wrong[static_cast<std::size_t>(t)][0];
  }
  EXPECT_TRUE(HeapsAreIntact());
  // The object still serves calls.
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    SearchCall call = jobs[j].arrays.Copy();
    EXPECT_TRUE(SameCells(jobs[j].run(methods, call), alone[j])) << jobs[j].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, SharedObjectTest,
                         ::testing::Values(Route::kTable, Route::kDispatch),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
}  // namespace tarnix_test
