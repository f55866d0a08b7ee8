// Fits at the same time, from several threads and from two processes: every fit returns
// its weights and forecasts (the trace never decides the fit), and the trace file ends up
// holding one whole trace, never two interleaved.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine_reference.h"
#include "fit_child.h"
#include "method_table.h"
#include "safe_arrays.h"

namespace tarnix_test {

// The seed follows directly, as in --fit-child=11.
const char kFitChildFlag[] = "--fit-child=";
// Parent and child must use the same name, since the child finds the event by it.
const char kFitChildStartEvent[] = "TarnixMethodsTestFitStart";

namespace {

// A problem together with the engine's own answer, worked out before the timed fits begin so that
// these only read it.
struct Job {
  std::vector<std::vector<double>> columns;
  std::vector<double> targets;
  EngineFit want;
};

// Equal seeds must give equal problems: the two-process test rebuilds the children's jobs here to
// know which traces to accept.
Job MakeJob(int seed) {
  Job job;
  MakeProblem(kChildColumns, kChildObservations, seed, job.columns, job.targets);
  job.want = FitWithEngine(job.columns, job.targets);
  return job;
}

// Runs ComputeMatrix on the job's problem with arrays of its own until `seconds` have
// passed (at least once); returns the number of fits whose outcome differed from the
// engine's, and counts the fits in `fits`.
int FitRepeatedly(const Job& job, double seconds, int& fits) {
  // A table of its own for each call, so concurrent callers share no object members.
  MethodTable methods = DirectMethods();
  Array input = Array::DoubleTable(job.columns);
  Array targets = Array::Doubles(job.targets);
  Array weights(VT_R8, kChildColumns + 1);
  Array forecasts(VT_VARIANT, kChildObservations);
  int wrong = 0;
  fits = 0;
  // The clock counts milliseconds, so 0.7 becomes 700. With 0 the end is already reached after the
  // first fit, and the loop runs just once.
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  do {
    int count = 0;
    double ratio = 0;
    const HRESULT hr = methods.computeMatrix(input.slot(), targets.slot(), weights.slot(),
                                             &count, &ratio, forecasts.slot());
    ++fits;
    // The doubles are compared exactly, without a tolerance: the methods must reproduce the
    // engine's results, not merely come near them.
    if (hr != S_OK || count != kChildObservations + 1 || ratio != job.want.ratio ||
        weights.Values() != job.want.weights || forecasts.Values() != job.want.forecasts) {
      ++wrong;
    }
  } while (GetTickCount64() < end);
  return wrong;
}

// Which fit wrote last is unknown, so the trace of any job will do, but it must match in full; a
// mixed or truncated file equals none.
bool IsTraceOfOneOf(const std::string& trace, const std::vector<const Job*>& jobs) {
  for (const Job* job : jobs) {
    if (trace == job->want.trace) return true;
  }
  return false;
}

TEST(ConcurrentFits, ThreadsAllFitAndTheTraceIsOneWholeTrace) {
  RemoveTrace();
  constexpr int kThreads = 4;
  std::vector<Job> jobs;
  for (int t = 0; t < kThreads; ++t) jobs.push_back(MakeJob(t + 1));
  std::atomic<int> ready{0};
  // The initial -1 makes a thread that never stored its result fail the check for 0.
  std::vector<int> wrong(kThreads, -1), fits(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread spins until all four have arrived, so that the fits overlap instead of the
      // first finishing while others are still starting.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread writes only its own elements, and the vectors are not resized while threads
      // run; the results are read after the joins.
      wrong[t] = FitRepeatedly(jobs[t], 0.7, fits[t]);
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<const Job*> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t << ": " << wrong[t] << " of " << fits[t]
                           << " fits failed or differed from the engine";
    all.push_back(&jobs[t]);
  }
  EXPECT_TRUE(IsTraceOfOneOf(ReadTrace(), all));
}

TEST(ConcurrentFits, ATraceFileHeldElsewhereDoesNotStopTheFit) {
  const std::string held = "held open by another program\r\n";
  WriteTrace(held);
  // Share mode 0 makes every other attempt to open the file fail while this handle is open.
  HANDLE file = CreateFileA(kTracePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const Job job = MakeJob(7);
  int fits = 0;
  const int wrong = FitRepeatedly(job, 0, fits);
  // Must come before ReadTrace, which could not open the file either while it is held.
  CloseHandle(file);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ReadTrace(), held);
}

TEST(ConcurrentFits, TwoProcessesBothFitAndTheTraceIsOneWholeTrace) {
  RemoveTrace();
  // Manual reset, so one SetEvent releases both children, even one that begins waiting later. It
  // must exist before the children start, because they open it and do not create it.
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, kFitChildStartEvent);
  ASSERT_NE(start, nullptr);
  char exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
  const int seeds[2] = {11, 12};
  HANDLE processes[2];
  for (int i = 0; i < 2; ++i) {
    char command[MAX_PATH + 64];
    std::snprintf(command, sizeof command, "\"%s\" %s%d", exe, kFitChildFlag, seeds[i]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info))
        << GetLastError();
    // The thread handle is not needed; the process handle is kept for the wait and the exit code.
    CloseHandle(info.hThread);
    processes[i] = info.hProcess;
  }
  SetEvent(start);
  EXPECT_EQ(WaitForMultipleObjects(2, processes, TRUE, 120000), WAIT_OBJECT_0);
  for (int i = 0; i < 2; ++i) {
    // 99 is none of the codes RunFitChild returns, so a failed query cannot pass for success.
    DWORD code = 99;
    GetExitCodeProcess(processes[i], &code);
    EXPECT_EQ(code, 0u) << "child with seed " << seeds[i];
    CloseHandle(processes[i]);
  }
  CloseHandle(start);
  const Job a = MakeJob(seeds[0]), b = MakeJob(seeds[1]);
  EXPECT_TRUE(IsTraceOfOneOf(ReadTrace(), {&a, &b}));
}

}  // namespace

// Returns 0 when every fit matched the engine, 1 when some differed, and 2 when no start signal
// came within 60 seconds.
int RunFitChild(int seed) {
  HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, kFitChildStartEvent);
  if (start == nullptr || WaitForSingleObject(start, 60000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "fit child %d: no start signal\n", seed);
    return 2;
  }
  CloseHandle(start);
  const Job job = MakeJob(seed);
  int fits = 0;
  const int wrong = FitRepeatedly(job, 1.0, fits);
  if (wrong != 0) std::fprintf(stderr, "fit child %d: %d of %d fits wrong\n", seed, wrong, fits);
  return wrong == 0 ? 0 : 1;
}

}  // namespace tarnix_test
