// Independent tasks of one search handed to helper threads from the platform's TaskThreads
// (kept from call to call where the platform keeps them), the calling thread taking part.
// The helpers are asked for only once the calling thread has worked long enough to show
// that they pay, and each helper that comes up asks for up to two more, so the calling
// thread never waits for a thread to start. A helper that comes up after the last task was
// taken finds nothing to do and touches nothing of the call.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/task_threads.h"

namespace tarnix::threads {

// Runs task(i, slot) for every i in [0, count), in increasing i as threads free up, on the
// calling thread (slot 0) and, once the calling thread has spent `worthSeconds` on them
// with tasks left (from the start when `worthSeconds` ≤ 0), on up to `helpers` further
// threads (slots 1 … helpers). Returns once every task has finished. Tasks must not throw. `waitForHelper` (for tests,
// Sharing::waitForHelpers) asks for a helper at once and lets the calling thread take part
// only once one has come up, so that the tasks are shared whatever the clock.
void RunOnHelpers(TaskThreads& threads, int helpers, std::size_t count, double worthSeconds,
                  const std::function<void(std::size_t index, int slot)>& task, bool waitForHelper = false);

}  // namespace tarnix::threads
