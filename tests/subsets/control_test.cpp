// Progress, cancel, time limit and threads at the engine's level.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/task_threads.h"
#include "subsets/subset_problems.h"

namespace {

using namespace subsets_test;

// A search long enough to be stopped: held-out MSE weighs every selection.
Problem LongSearch() {
  const RowBlock rows = NoiseRows(31, 400, 26, 0);
  std::vector<int> part(400, 0);
  for (int r = 300; r < 400; ++r) part[static_cast<std::size_t>(r)] = 1;
  Problem pr;
  pr.fit = FactorOfRows(RowsOfFold(rows, part, 0), true);
  pr.heldOut = RowsOfFold(rows, part, 1);
  pr.criterion = Criterion::kHoldoutMse;
  pr.maxSize = 9;
  return pr;
}

TEST(SubsetsControl, ProgressOnTheCallingThreadAndCancelByItsAnswer) {
  const Problem pr = LongSearch();
  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0;
  double last = -1;
  Control control;
  control.threads = 4;
  control.progressInterval = 0.02;
  control.progress = [&](double done, double total) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_GE(done, last);
    EXPECT_LE(done, total);
    EXPECT_EQ(total, CountSelections(26, 1, 9).value);
    last = done;
    return ++calls == 3;
  };
  const Result r = BestSubsets(pr, control);
  EXPECT_EQ(r.outcome, Outcome::kCancelled);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(r.subsets.empty());
  EXPECT_EQ(r.best, -1);
  EXPECT_LT(r.done, r.total);
  EXPECT_GE(r.done, last);
}

TEST(SubsetsControl, CancelFlagFromAnotherThread) {
  const Problem pr = LongSearch();
  std::atomic<bool> cancel{false};
  std::atomic<bool> started{false};
  Control control;
  control.threads = 2;
  control.cancel = &cancel;
  control.progressInterval = 0.0;
  control.progress = [&](double, double) {
    started = true;
    return false;
  };
  std::thread other([&] {
    while (!started) std::this_thread::yield();
    cancel = true;
  });
  const Result r = BestSubsets(pr, control);
  other.join();
  EXPECT_EQ(r.outcome, Outcome::kCancelled);
  EXPECT_TRUE(r.subsets.empty());
  EXPECT_LT(r.done, r.total);
}

TEST(SubsetsControl, TimeLimitStopsWithHowFarItGot) {
  Problem pr = LongSearch();
  pr.maxSize = 13;  // far more than a few milliseconds of work
  Control control;
  control.timeLimit = 0.01;
  const Result r = BestSubsets(pr, control);
  EXPECT_EQ(r.outcome, Outcome::kTimedOut);
  EXPECT_TRUE(r.subsets.empty());
  EXPECT_GT(r.done, 0);
  EXPECT_LT(r.done, r.total);
}

// A thread source that refuses helpers: the search runs on the calling thread alone
// and gives the same answer; one that counts its launches shows the helpers came from it.
class Refusing : public tarnix::TaskThreads {
 public:
  bool Launch(std::function<void()>) override { return false; }
};
class Counting : public tarnix::TaskThreads {
 public:
  std::atomic<int> launched{0};
  bool Launch(std::function<void()> task) override {
    ++launched;
    return tarnix::ThreadPerTask().Launch(std::move(task));
  }
};

TEST(SubsetsControl, ThreadSourceIsASeam) {
  // Long enough (every selection weighed) that the calling thread's first slice alone
  // does not finish it.
  const RowBlock rows = NoiseRows(8, 300, 20, 5);
  std::vector<int> part(300, 0);
  for (int r = 240; r < 300; ++r) part[static_cast<std::size_t>(r)] = 1;
  Problem pr;
  pr.fit = FactorOfRows(RowsOfFold(rows, part, 0), true);
  pr.heldOut = RowsOfFold(rows, part, 1);
  pr.criterion = Criterion::kHoldoutMse;
  pr.maxSize = 6;
  pr.bestPerSize = 3;
  Refusing refusing;
  Counting counting;
  Control a, b;
  a.threads = b.threads = 4;
  a.threadSource = &refusing;
  b.threadSource = &counting;
  const Result ra = BestSubsets(pr, a), rb = BestSubsets(pr, b);
  ASSERT_EQ(ra.outcome, Outcome::kDone);
  ASSERT_EQ(rb.outcome, Outcome::kDone);
  EXPECT_EQ(counting.launched.load(), 3);
  ASSERT_EQ(ra.subsets.size(), rb.subsets.size());
  for (std::size_t i = 0; i < ra.subsets.size(); ++i) {
    EXPECT_EQ(ra.subsets[i].columns, rb.subsets[i].columns);
    EXPECT_EQ(ra.subsets[i].criterion, rb.subsets[i].criterion);
  }
  EXPECT_EQ(ra.done, ra.total);
  EXPECT_EQ(rb.done, rb.total);
}

}  // namespace
