// One object called from sixteen threads at once, as a free-threaded client or a script page
// host that keeps one object for many requests may call it: every call gives, to the bit,
// what the same call gives on its own, and the heaps are intact afterwards. Calls on one
// object take turns; calls on another object do not wait for them.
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

// An object whose default value the platform reads when a VARIANT holding it is converted
// to a number: the read waits until the test lets it go, so that a call converting it is
// held in the middle of its work.
class HeldValue : public IDispatch {
 public:
  HeldValue()
      : entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~HeldValue() {
    CloseHandle(entered_);
    CloseHandle(release_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    SetEvent(entered_);
    WaitForSingleObject(release_, INFINITE);
    V_VT(result) = VT_R8;
    V_R8(result) = 3.0;
    return S_OK;
  }
  HANDLE entered() const { return entered_; }
  void Resume() { SetEvent(release_); }

 private:
  volatile LONG refs_ = 1;
  HANDLE entered_, release_;
};

// A call on one object that is held mid-way keeps the next call on that object waiting,
// while a call on another object runs to its end meanwhile.
TEST(SharedObjectTest, ACallInProgressHoldsUpItsObjectOnly) {
  const MethodTable held = TableMethods();
  const MethodTable other = TableMethods();
  const std::vector<Job> jobs = Jobs();
  const Job& search = jobs[0];
  std::vector<CallResult> alone;
  {
    SearchCall call = search.arrays.Copy();
    alone.push_back(search.run(held, call));
  }

  // ComputeMatrix with an input element whose value is the held object's.
  HeldValue value;
  std::vector<Variant> column = Numbers({1, 2, 3, 4});
  VARIANT cell;
  VariantInit(&cell);
  V_VT(&cell) = VT_DISPATCH;
  V_DISPATCH(&cell) = &value;
  value.AddRef();
  column[0] = Variant::Adopt(cell);
  Array input = Array::VariantTable({column});
  Array targets = Array::Doubles({2, 4, 5, 8});
  Array weights(VT_R8, 2), forecasts(VT_R8, 4);
  HRESULT heldResult = E_UNEXPECTED;
  std::thread first([&] {
    int count = 0;
    double ratio = 0.0;
    heldResult = held.computeMatrix(input.slot(), targets.slot(), weights.slot(), &count, &ratio,
                                    forecasts.slot());
  });
  ASSERT_EQ(WaitForSingleObject(value.entered(), 10000), WAIT_OBJECT_0);

  HANDLE secondDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE otherDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SearchCall onHeld = search.arrays.Copy(), onOther = search.arrays.Copy();
  CallResult second, elsewhere;
  std::thread waiting([&] {
    second = search.run(held, onHeld);
    SetEvent(secondDone);
  });
  std::thread parallel([&] {
    elsewhere = search.run(other, onOther);
    SetEvent(otherDone);
  });
  const DWORD otherWait = WaitForSingleObject(otherDone, 10000);
  const DWORD secondWait = WaitForSingleObject(secondDone, 200);
  value.Resume();
  first.join();
  waiting.join();
  parallel.join();
  CloseHandle(secondDone);
  CloseHandle(otherDone);

  EXPECT_EQ(otherWait, WAIT_OBJECT_0) << "a call on another object waited";
  EXPECT_EQ(secondWait, static_cast<DWORD>(WAIT_TIMEOUT)) << "a call overlapped the held one";
  EXPECT_EQ(heldResult, S_OK);
  // The held call fitted what the same table with the object's value in place gives.
  Array plain = Array::DoubleTable({{3, 2, 3, 4}});
  Array plainWeights(VT_R8, 2), plainForecasts(VT_R8, 4);
  int count = 0;
  double ratio = 0.0;
  ASSERT_EQ(other.computeMatrix(plain.slot(), targets.slot(), plainWeights.slot(), &count, &ratio,
                                plainForecasts.slot()),
            S_OK);
  EXPECT_EQ(weights.Values(), plainWeights.Values());
  EXPECT_EQ(forecasts.Values(), plainForecasts.Values());
  EXPECT_TRUE(SameCells(second, alone[0]));
  EXPECT_TRUE(SameCells(elsewhere, alone[0]));
}

INSTANTIATE_TEST_SUITE_P(Routes, SharedObjectTest,
                         ::testing::Values(Route::kTable, Route::kDispatch),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
}  // namespace tarnix_test
