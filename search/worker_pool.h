// Threads that one search call starts, hands batches of independent tasks to, and joins
// before it returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnix {

class WorkerPool {
 public:
  // Task(index, slot): slot 0 is the calling thread, 1 … Slots() − 1 the workers.
  using Task = std::function<void(std::size_t index, int slot)>;

  // Starts up to `workers` threads; when the system refuses a thread, the pool goes on
  // with those it has.
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Slots() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs task(i) for every i in [0, count) on the workers and the calling thread and
  // returns when all have finished; the first exception a task threw is then rethrown.
  void Run(std::size_t count, const Task& task);

 private:
  void Work(int slot);
  void Drain(int slot);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const Task* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  unsigned generation_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

// Worker threads worth starting for a call: `requested` (0 means one per processor),
// at least 1 and at most 64, counting the calling thread.
int ThreadCount(int requested);

}  // namespace tarnix
