#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "search/threads/worker_pool.h"

namespace tarnix {
namespace {

TEST(WorkerPool, RunsEveryTaskOnceAcrossItsSlots) {
  for (int workers : {0, 1, 6}) {
    threads::WorkerPool pool(workers);
    EXPECT_EQ(pool.Slots(), workers + 1);
    for (int round = 0; round < 6; ++round) {
      if (round == 2) pool.Start();  // batches before and while the workers come up
      std::vector<std::atomic<int>> runs(997);
      std::atomic<int> badSlot{0};
      pool.Run(runs.size(), [&](std::size_t i, int slot) {
        runs[i].fetch_add(1);
        if (slot < 0 || slot >= pool.Slots()) badSlot = 1;
      });
      for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
      EXPECT_EQ(badSlot.load(), 0);
    }
    pool.Run(0, [](std::size_t, int) { FAIL(); });
  }
}

TEST(WorkerPool, HandsATasksExceptionToTheCallerAndStaysUsable) {
  threads::WorkerPool pool(3);
  pool.Start();
  EXPECT_THROW(pool.Run(100, [](std::size_t i, int) {
                 if (i == 40) throw std::runtime_error("task failed");
               }),
               std::runtime_error);
  std::atomic<int> done{0};
  pool.Run(50, [&](std::size_t, int) { done.fetch_add(1); });
  EXPECT_EQ(done.load(), 50);
  pool.Finish();  // the workers leave; a batch after that runs on the caller alone
  std::atomic<int> after{0};
  pool.Run(20, [&](std::size_t, int slot) {
    if (slot == 0) after.fetch_add(1);
  });
  EXPECT_EQ(after.load(), 20);
}

TEST(ThreadCount, ZeroMeansOnePerProcessorWithinBounds) {
  EXPECT_GE(threads::ThreadCount(0), 1);
  EXPECT_EQ(threads::ThreadCount(1), 1);
  EXPECT_EQ(threads::ThreadCount(5), 5);
  EXPECT_EQ(threads::ThreadCount(-2), threads::ThreadCount(0));
  EXPECT_EQ(threads::ThreadCount(1000), 64);
}

}  // namespace
}  // namespace tarnix
