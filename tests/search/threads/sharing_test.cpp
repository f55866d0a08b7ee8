// The seam that forces every threaded path on (threads::Sharing::Forced()): with it the
// tasks of a shared walk do run on helper threads, whatever the size of the search and the
// clock, and the walks shared that way decide what they decide on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/task_threads.h"
#include "search/absolute_error/search.h"
#include "search/combination.h"
#include "search/scoring/pair_scoring.h"
#include "search/superset/search.h"
#include "search/threads/helper_threads.h"
#include "search/threads/sharing.h"
#include "search/threads/worker_pool.h"
#include "search_fixtures.h"

namespace tarnix {
namespace {

// New threads that count how often they were asked for, or none at all.
class CountingThreads : public TaskThreads {
 public:
  explicit CountingThreads(bool refuse = false) : refuse_(refuse) {}
  bool Launch(std::function<void()> task) override {
    if (refuse_) return false;
    ++launched;
    return ThreadPerTask().Launch(std::move(task));
  }
  std::atomic<int> launched{0};

 private:
  bool refuse_;
};

TEST(Sharing, WaitForHelperPutsTasksOnAHelperWhateverTheClock) {
  for (int round = 0; round < 20; ++round) {
    CountingThreads threads;
    std::vector<int> slots(8, -1);
    // Tasks far too short to be worth a helper by the clock, which the calling thread would
    // otherwise finish alone.
    threads::RunOnHelpers(threads, 3, slots.size(), 1e9, [&](std::size_t i, int slot) { slots[i] = slot; }, true);
    int onHelpers = 0;
    for (int s : slots) {
      ASSERT_GE(s, 0);
      onHelpers += s > 0;
    }
    EXPECT_GT(onHelpers, 0) << "round " << round;
    EXPECT_GE(threads.launched.load(), 1);
  }
}

TEST(Sharing, WaitForHelperRunsEverythingOnTheCallerWhenNoThreadCanBeHad) {
  CountingThreads none(true);
  std::vector<int> slots(5, -1);
  threads::RunOnHelpers(none, 3, slots.size(), 0.0, [&](std::size_t i, int slot) { slots[i] = slot; }, true);
  for (int s : slots) EXPECT_EQ(s, 0);
}

TEST(Sharing, StartAndWaitGivesWorkersThatTakePartInTheFirstBatch) {
  threads::WorkerPool pool(3);
  pool.StartAndWait();
  EXPECT_TRUE(pool.Started());
  // The calling thread holds on to its first task until a worker has taken another one, so
  // the batch cannot end without the workers; a pool with no worker would never let it go
  // (the wait gives up after a minute, far beyond any start, and fails).
  std::atomic<int> onWorkers{0};
  std::atomic<bool> gaveUp{false};
  pool.Run(64, [&](std::size_t, int slot) {
    if (slot > 0) {
      ++onWorkers;
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (onWorkers.load() == 0 && !gaveUp.load()) {
      if (std::chrono::steady_clock::now() > until) gaveUp = true;
      std::this_thread::yield();
    }
  });
  EXPECT_FALSE(gaveUp.load());
  EXPECT_GT(onWorkers.load(), 0);
}

// Work known to pay on helpers (worthSeconds ≤ 0) asks for one before the calling thread's
// first task: the calling thread holds on to the first task it takes until a helper has
// taken another, which a helper asked for only after that task would never do (the caller
// would then hold task 0 alone; the wait gives up after a minute, far beyond any start, and
// fails). The helper, asked first, may itself take task 0 before the calling thread does.
TEST(Sharing, WorkKnownToPayAsksForAHelperBeforeTheFirstTask) {
  for (int round = 0; round < 5; ++round) {
    CountingThreads threads;
    std::atomic<int> onHelpers{0};
    std::atomic<bool> gaveUp{false};
    std::atomic<bool> callerHeld{false};
    threads::RunOnHelpers(threads, 2, 4, 0.0, [&](std::size_t, int slot) {
      if (slot > 0) {
        ++onHelpers;
        return;
      }
      if (callerHeld.exchange(true)) return;
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (onHelpers.load() == 0 && !gaveUp.load()) {
        if (std::chrono::steady_clock::now() > until) gaveUp = true;
        std::this_thread::yield();
      }
    });
    EXPECT_FALSE(gaveUp.load()) << "round " << round;
    EXPECT_GT(onHelpers.load(), 0);
    EXPECT_GE(threads.launched.load(), 1);
  }
}

// A small search (far below the sizes that share by default) whose targets follow three
// columns, or are noise (so that the bounds leave more of the tree to walk).
plan::SearchPlan SmallPlan(plan::SearchTable& table, std::int32_t mode, double fraction, bool noise = false) {
  testing::Random r(77);
  const int n = 12, N = 120, k = 3;
  std::vector<std::vector<double>> columns(n, std::vector<double>(N));
  for (auto& c : columns)
    for (double& v : c) v = r.Uniform(-1, 1);
  std::vector<double> targets(N);
  for (int i = 0; i < N; ++i)
    targets[i] = noise ? r.Uniform(-1, 1)
                       : 1.0 + columns[2][i] - 2.0 * columns[7][i] + 0.5 * columns[9][i] + 0.2 * r.Uniform(-1, 1);
  return testing::FitRatioPlan(columns, targets, k, table, static_cast<std::int32_t>(N * fraction), mode);
}

TEST(Sharing, ForcedSharesTheSupersetWalkAndDecidesTheSame) {
  for (double fraction : {1.0, 0.75}) {
    SCOPED_TRACE(::testing::Message() << "fraction " << fraction);
    plan::SearchTable table;
    const plan::SearchPlan plan = SmallPlan(table, kScoreFitRatio, fraction, true);
    std::vector<scoring::PairScratch> alone(1), shared(4);
    superset::SupersetOutcome one, many;
    ASSERT_TRUE(superset::SupersetSearch(plan, alone, one));
    CountingThreads threads;
    ASSERT_TRUE(superset::SupersetSearch(plan, shared, many, &threads, threads::Sharing::Forced()));
    EXPECT_GT(threads.launched.load(), 0);
    EXPECT_EQ(many.best, one.best);
    EXPECT_EQ(testing::Bits(many.rMax), testing::Bits(one.rMax));
    // By default a search this small never asks for a helper.
    CountingThreads unasked;
    superset::SupersetOutcome byDefault;
    ASSERT_TRUE(superset::SupersetSearch(plan, shared, byDefault, &unasked));
    EXPECT_EQ(unasked.launched.load(), 0);
  }
}

TEST(Sharing, ForcedSharesTheAbsoluteErrorWalkAndDecidesTheSame) {
  int walked = 0;
  for (bool noise : {false, true})
    for (std::int32_t mode : {kScoreMeanAbsoluteError, kScoreSumAbsoluteError}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " noise " << noise);
      plan::SearchTable table;
      const plan::SearchPlan plan = SmallPlan(table, mode, 1.0, noise);
      absolute_error::AbsoluteErrorOutcome one, many;
      if (!absolute_error::AbsoluteErrorSearch(plan, 1, one)) continue;
      CountingThreads threads;
      ASSERT_TRUE(absolute_error::AbsoluteErrorSearch(plan, 4, many, &threads, threads::Sharing::Forced()));
      EXPECT_EQ(many.best, one.best);
      EXPECT_EQ(testing::Bits(many.rMax), testing::Bits(one.rMax));
      // Restricted to few enough selections by its essential columns, the search scores
      // them directly and walks nothing; otherwise the walk is shared.
      const auto essential = static_cast<std::int32_t>(one.essential);
      if (SelectionCount(plan.n - essential, plan.k - essential) > absolute_error::kScoredDirectly) {
        ++walked;
        EXPECT_GT(threads.launched.load(), 0);
      }
    }
  EXPECT_GT(walked, 0);
}

}  // namespace
}  // namespace tarnix
