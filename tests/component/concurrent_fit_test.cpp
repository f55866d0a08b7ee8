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

const char kFitChildFlag[] = "--fit-child=";
// Both processes must use this same name: the parent creates the event, and a child only opens it.
const char kFitChildStartEvent[] = "TarnixMethodsTestFitStart";

namespace {

// A problem together with the engine's own result for it, which is the reference that fits are
// checked against.
struct Job {
  std::vector<std::vector<double>> columns;
  std::vector<double> targets;
  EngineFit want;
};

Job MakeJob(int seed) {
  Job job;
  MakeProblem(kChildColumns, kChildObservations, seed, job.columns, job.targets);
  job.want = FitWithEngine(job.columns, job.targets);
  return job;
}

// When one call ran, in performance-counter ticks (one clock for all threads and
// processes of the machine).
struct Interval {
  // `end` stays 0 until the call has returned.
  LONGLONG start, end;
};

LONGLONG Ticks() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// Spans that only touch do not count: 10 to 20 and 20 to 30 give false, 10 to 20 and 19 to 30 give
// true.
bool Overlap(const Interval& a, const Interval& b) { return a.start < b.end && b.start < a.end; }

// Runs ComputeMatrix on the job's problem with arrays of its own until `seconds` have
// passed (at least once); returns the number of fits whose outcome differed from the
// engine's, and records when each call ran.
int FitRepeatedly(const Job& job, double seconds, std::vector<Interval>& calls) {
  MethodTable methods = DirectMethods();
  Array input = Array::DoubleTable(job.columns);
  Array targets = Array::Doubles(job.targets);
  Array weights(VT_R8, kChildColumns + 1);
  Array forecasts(VT_VARIANT, kChildObservations);
  int wrong = 0;
  calls.clear();
  // With `seconds` 0 the deadline is the current tick, so the loop body runs exactly once; 0.7
  // gives 700 ms.
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  do {
    int count = 0;
    double ratio = 0;
    Interval call{Ticks(), 0};
    const HRESULT hr = methods.computeMatrix(input.slot(), targets.slot(), weights.slot(),
                                             &count, &ratio, forecasts.slot());
    call.end = Ticks();
    calls.push_back(call);
    // Doubles are compared exactly, without a tolerance, so a difference in the last digit counts
    // as a wrong fit.
    if (hr != S_OK || count != kChildObservations + 1 || ratio != job.want.ratio ||
        weights.Values() != job.want.weights || forecasts.Values() != job.want.forecasts) {
      ++wrong;
    }
  } while (GetTickCount64() < end);
  return wrong;
}

// Where a fit child records the span of its fits.
std::string WindowFile(int seed) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  // GetTempPathA ends the directory with a backslash, so the name is appended directly. The seed
  // keeps the two children's records apart and lets the parent find each one.
  return std::string(dir) + "tarnix_fit_child_" + std::to_string(seed) + ".txt";
}

// Compares the whole text, so a truncated trace or a mix of two matches no job.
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
  // Each thread writes only its own element here and in `calls`. Both vectors get their full size
  // before the first thread starts and are read only after the joins, so they need no lock.
  std::vector<int> wrong(kThreads, -1);
  std::vector<std::vector<Interval>> calls(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds each thread until all four have arrived, so that their fits begin together.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      wrong[t] = FitRepeatedly(jobs[t], 0.7, calls[t]);
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<const Job*> all;
  int overlapping = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t << ": " << wrong[t] << " of " << calls[t].size()
                           << " fits failed or differed from the engine";
    all.push_back(&jobs[t]);
    for (const Interval& mine : calls[t]) {
      // Compares each thread with the next one, the last with thread 0; the pairs 0-2 and 1-3 are
      // not looked at.
      for (const Interval& theirs : calls[(t + 1) % kThreads]) overlapping += Overlap(mine, theirs);
    }
  }
  EXPECT_GT(overlapping, 0) << "no two calls ran at the same time";
  EXPECT_TRUE(IsTraceOfOneOf(ReadTrace(), all));
}

TEST(ConcurrentFits, ATraceFileHeldElsewhereDoesNotStopTheFit) {
  const std::string held = "held open by another program\r\n";
  WriteTrace(held);
  // Share mode 0 makes every other open of the file fail until the handle is closed, which must
  // happen before ReadTrace below.
  HANDLE file = CreateFileA(kTracePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const Job job = MakeJob(7);
  std::vector<Interval> calls;
  const int wrong = FitRepeatedly(job, 0, calls);
  CloseHandle(file);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ReadTrace(), held);
}

TEST(ConcurrentFits, TwoProcessesBothFitAndTheTraceIsOneWholeTrace) {
  RemoveTrace();
  // Manual-reset and initially unset: one SetEvent releases both children, even one that starts
  // waiting later. It must exist before the children start, because they fail if they cannot open
  // it.
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, kFitChildStartEvent);
  ASSERT_NE(start, nullptr);
  char exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
  const int seeds[2] = {11, 12};
  HANDLE processes[2];
  for (int i = 0; i < 2; ++i) {
    // Removes a record left by an earlier run, which could otherwise pass for this child's.
    DeleteFileA(WindowFile(seeds[i]).c_str());
    char command[MAX_PATH + 64];
    std::snprintf(command, sizeof command, "\"%s\" %s%d", exe, kFitChildFlag, seeds[i]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info))
        << GetLastError();
    CloseHandle(info.hThread);
    processes[i] = info.hProcess;
  }
  SetEvent(start);
  EXPECT_EQ(WaitForMultipleObjects(2, processes, TRUE, 120000), WAIT_OBJECT_0);
  for (int i = 0; i < 2; ++i) {
    // RunFitChild returns 0, 1 or 2, so 99 shows that no exit code was read.
    DWORD code = 99;
    GetExitCodeProcess(processes[i], &code);
    EXPECT_EQ(code, 0u) << "child with seed " << seeds[i];
    CloseHandle(processes[i]);
  }
  CloseHandle(start);
  Interval windows[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::FILE* f = std::fopen(WindowFile(seeds[i]).c_str(), "r");
    ASSERT_NE(f, nullptr) << "child with seed " << seeds[i] << " left no record";
    EXPECT_EQ(std::fscanf(f, "%lld %lld", &windows[i].start, &windows[i].end), 2);
    std::fclose(f);
    DeleteFileA(WindowFile(seeds[i]).c_str());
  }
  // Each window runs from a child's first call to its last, so this compares whole runs, not
  // single calls.
  EXPECT_TRUE(Overlap(windows[0], windows[1])) << "the two processes did not fit at the same time";
  // The children's jobs are rebuilt here from their seeds, since only the exit code, the record
  // and the trace come back from them.
  const Job a = MakeJob(seeds[0]), b = MakeJob(seeds[1]);
  EXPECT_TRUE(IsTraceOfOneOf(ReadTrace(), {&a, &b}));
}

}  // namespace

// The child's side of the two-process test. Returns 0 when every fit matched, 1 when some differed
// and 2 when no start signal came.
int RunFitChild(int seed) {
  HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, kFitChildStartEvent);
  // The 60-second limit is shorter than the parent's 120, so a child left without a signal can
  // report it before the parent stops waiting.
  if (start == nullptr || WaitForSingleObject(start, 60000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "fit child %d: no start signal\n", seed);
    return 2;
  }
  CloseHandle(start);
  const Job job = MakeJob(seed);
  std::vector<Interval> calls;
  const int wrong = FitRepeatedly(job, 1.0, calls);
  if (wrong != 0) {
    std::fprintf(stderr, "fit child %d: %d of %u fits wrong\n", seed, wrong,
                 static_cast<unsigned>(calls.size()));
  }
  // Written even after wrong fits, so the parent can still check the overlap. `calls` is not
  // empty, because FitRepeatedly makes at least one call.
  if (std::FILE* f = std::fopen(WindowFile(seed).c_str(), "w")) {
    std::fprintf(f, "%lld %lld\n", calls.front().start, calls.back().end);
    std::fclose(f);
  }
  return wrong == 0 ? 0 : 1;
}

}  // namespace tarnix_test
