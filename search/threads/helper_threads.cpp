#include "search/threads/helper_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarnix::threads {

namespace {

// What the helpers share with the call. It lives as long as any helper holds it; the
// call's own data (the task) is reached only by helpers that entered before it closed.
struct Shared {
  TaskThreads* threads = nullptr;
  std::mutex mutex;
  std::condition_variable left, came;
  bool closed = false;
  bool entered = false;  // some helper took part
  int inside = 0;
  int nextSlot = 1;
  std::atomic<int> unasked{0};  // helpers not yet asked for
  std::atomic<std::size_t> next{0};
  std::size_t count = 0;
  const std::function<void(std::size_t, int)>* task = nullptr;
};

bool Ask(const std::shared_ptr<Shared>& shared, int helpers);

void Help(const std::shared_ptr<Shared>& shared) {
  int slot = 0;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->closed || shared->next.load() >= shared->count) return;
    ++shared->inside;
    slot = shared->nextSlot++;
  }
  // The first task is taken before a calling thread that waits for a helper goes on.
  std::size_t i = shared->next.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->entered = true;
  }
  shared->came.notify_all();
  Ask(shared, 2);
  for (; i < shared->count; i = shared->next.fetch_add(1)) (*shared->task)(i, slot);
  std::lock_guard<std::mutex> lock(shared->mutex);
  if (--shared->inside == 0) shared->left.notify_all();
}

// Asks for up to `helpers` of the helpers not yet asked for; false when none was launched.
bool Ask(const std::shared_ptr<Shared>& shared, int helpers) {
  bool any = false;
  for (int h = 0; h < helpers; ++h) {
    if (shared->unasked.fetch_sub(1) <= 0) return any;
    bool launched = false;
    try {
      launched = shared->threads->Launch([shared] { Help(shared); });
    } catch (...) {
      launched = false;
    }
    if (!launched) {
      shared->unasked = 0;
      return any;
    }
    any = true;
  }
  return any;
}

}  // namespace

void RunOnHelpers(TaskThreads& threads, int helpers, std::size_t count, double worthSeconds,
                  const std::function<void(std::size_t index, int slot)>& task, bool waitForHelper) {
  std::shared_ptr<Shared> shared;
  if (helpers > 0 && count > 1) {
    try {
      shared = std::make_shared<Shared>();
    } catch (...) {
      shared.reset();
    }
  }
  if (!shared) {
    for (std::size_t i = 0; i < count; ++i) task(i, 0);
    return;
  }
  shared->threads = &threads;
  shared->count = count;
  shared->task = &task;
  shared->unasked = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(helpers), count - 1));
  bool asked = false;
  if (waitForHelper) {
    asked = true;
    if (Ask(shared, 1)) {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->came.wait(lock, [&] { return shared->entered; });
    }
  }
  // Work already known to pay on helpers asks for one before the calling thread's first task.
  if (!asked && worthSeconds <= 0.0) {
    asked = true;
    Ask(shared, 1);
  }
  const auto begun = std::chrono::steady_clock::now();
  for (;;) {
    const std::size_t i = shared->next.fetch_add(1);
    if (i >= count) break;
    task(i, 0);
    if (!asked && i + 2 < count &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count() >= worthSeconds) {
      asked = true;
      Ask(shared, 1);
    }
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->closed = true;
  shared->left.wait(lock, [&] { return shared->inside == 0; });
}

}  // namespace tarnix::threads
