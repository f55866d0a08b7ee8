// Threads that one search call starts, hands batches of independent tasks to, and joins
// before it returns. Starting a thread can cost a good part of a millisecond on some
// systems, so the workers are started in the background, one after another, and each
// joins the batches as it comes up; the calling thread never waits for a start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnix::threads {

class WorkerPool {
 public:
  // Task(index, slot): slot 0 is the calling thread, 1 … Slots() − 1 the workers.
  using Task = std::function<void(std::size_t index, int slot)>;

  // Room for up to `workers` threads besides the caller; none is started yet.
  explicit WorkerPool(int workers);
  // Stops the workers and joins them (and the thread that starts them).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Slots() const { return workers_ + 1; }

  // Begins starting the workers in the background. When the system refuses a thread,
  // the pool goes on with those it has.
  void Start();
  // Start, then waits until every worker the system allows has been started (for tests,
  // Sharing::waitForHelpers).
  void StartAndWait();
  bool Started() const { return started_; }

  // Runs task(i) for every i in [0, count) on the calling thread and on the workers that
  // are up, and returns when all have finished; the first exception a task threw is then
  // rethrown (the tasks not yet begun are then left out).
  void Run(std::size_t count, const Task& task);

  // Run in two halves: Begin hands the batch to the workers and returns at once, so that
  // the caller can do other work; Join takes part in what is left and waits for the end.
  // `task` must live until Join returns; one batch at a time.
  void Begin(std::size_t count, const Task& task);
  void Join();

  // No more batches: the workers may end now, while the caller finishes its own work.
  void Finish();

 private:
  struct Batch {
    const Task* task = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
  };

  void StartAll();
  void Work(int slot);
  void Drain(Batch& batch, int slot);

  const int workers_;
  std::thread starter_;
  bool started_ = false;
  std::vector<std::thread> threads_;  // written by the starter only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Batch current_;
  Batch* batch_ = nullptr;  // &current_ while a batch is out
  std::atomic<int> inside_{0};  // workers inside the current batch
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> stopping_{false};
};

// Threads worth using for a call: `requested` (0 means one per processor), at least 1 and
// at most 64, counting the calling thread.
int ThreadCount(int requested);

}  // namespace tarnix::threads
