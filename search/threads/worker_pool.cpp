#include "search/threads/worker_pool.h"

#include <algorithm>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnix::threads {

namespace {

// Waits spin this many times before they sleep: long enough to bridge the short gaps
// between the batches of one search (tens of microseconds), so that no wake-up goes
// through the system.
constexpr int kSpins = 4000;

inline void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

int ThreadCount(int requested) {
  int count = requested;
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(count, 1, 64);
}

WorkerPool::WorkerPool(int workers) : workers_(std::max(workers, 0)) {}

WorkerPool::~WorkerPool() {
  Finish();
  if (starter_.joinable()) starter_.join();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Start() {
  if (started_ || workers_ == 0) return;
  try {
    starter_ = std::thread([this] { StartAll(); });
    started_ = true;
  } catch (const std::system_error&) {
  }
}

void WorkerPool::StartAndWait() {
  Start();
  if (starter_.joinable()) starter_.join();
}

void WorkerPool::StartAll() {
  threads_.reserve(static_cast<std::size_t>(workers_));
  for (int i = 0; i < workers_ && !stopping_.load(std::memory_order_acquire); ++i) {
    try {
      threads_.emplace_back([this, slot = i + 1] { Work(slot); });
    } catch (const std::system_error&) {
      return;
    }
  }
}

void WorkerPool::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void WorkerPool::Drain(Batch& batch, int slot) {
  for (;;) {
    const std::size_t i = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.count) return;
    if (!batch.failed.load(std::memory_order_relaxed)) {
      try {
        (*batch.task)(i, slot);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!batch.error) batch.error = std::current_exception();
        batch.failed.store(true, std::memory_order_relaxed);
      }
    }
    batch.done.fetch_add(1, std::memory_order_acq_rel);
  }
}

void WorkerPool::Work(int slot) {
  unsigned seen = 0;
  for (;;) {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (generation_.load(std::memory_order_acquire) != seen || stopping_.load(std::memory_order_acquire)) break;
      Pause();
    }
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] {
        return stopping_.load(std::memory_order_relaxed) || generation_.load(std::memory_order_relaxed) != seen;
      });
      if (stopping_.load(std::memory_order_relaxed)) return;
      seen = generation_.load(std::memory_order_relaxed);
      if (batch_ == nullptr || batch_->next.load(std::memory_order_relaxed) >= batch_->count) continue;
      batch = batch_;
      inside_.fetch_add(1, std::memory_order_acq_rel);
    }
    Drain(*batch, slot);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (inside_.fetch_sub(1, std::memory_order_acq_rel) == 1) idle_.notify_all();
    }
  }
}

void WorkerPool::Run(std::size_t count, const Task& task) {
  Begin(count, task);
  Join();
}

void WorkerPool::Begin(std::size_t count, const Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_.task = &task;
  current_.count = count;
  current_.next.store(0, std::memory_order_relaxed);
  current_.done.store(0, std::memory_order_relaxed);
  current_.failed.store(false, std::memory_order_relaxed);
  current_.error = nullptr;
  batch_ = &current_;
  generation_.fetch_add(1, std::memory_order_acq_rel);
  wake_.notify_all();
}

void WorkerPool::Join() {
  Batch& batch = current_;
  Drain(batch, 0);
  auto busy = [&] {
    return batch.done.load(std::memory_order_acquire) < batch.count || inside_.load(std::memory_order_acquire) > 0;
  };
  for (int spin = 0; spin < kSpins && busy(); ++spin) Pause();
  std::exception_ptr error;
  {
    // No worker enters the batch once it is taken away under the lock; the last one to
    // leave it wakes this wait.
    std::unique_lock<std::mutex> lock(mutex_);
    while (busy()) idle_.wait_for(lock, std::chrono::milliseconds(1));
    batch_ = nullptr;
    error = batch.error;
    batch.error = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace tarnix::threads
