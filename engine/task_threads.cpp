#include "engine/task_threads.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace tarnix {

namespace {

// Threads are never detached: under the posix thread layer of the Windows cross build, a
// thread detached before it has begun to run can start on freed state (a crash at its
// start) or never run its task (a hang of whoever waits for it). Each thread is kept
// until it has ended and is joined then: finished ones when the next task is launched,
// the rest when the source goes (at the end of the program; the DLL takes its threads
// from its own pool and never launches here).
class NewThreads : public TaskThreads {
 public:
  // Joins every thread outside the lock, so that a task still launching helpers is
  // refused rather than blocked; what it launches after that runs on its caller.
  ~NewThreads() override {
    std::list<Running> last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      last.swap(running_);
    }
    for (Running& r : last) r.thread.join();
  }

  bool Launch(std::function<void()> task) override {
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return false;
      JoinFinished();
      running_.emplace_back();
      Running& r = running_.back();
      try {
        r.thread = std::thread([&done = r.done, task = std::move(task)] {
          task();
          done.store(true, std::memory_order_release);
        });
      } catch (...) {
        running_.pop_back();
        throw;
      }
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  struct Running {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void JoinFinished() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->done.load(std::memory_order_acquire)) {
        it->thread.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  bool closed_ = false;
  std::list<Running> running_;  // a list: each thread refers to its own entry's flag
};

}  // namespace

TaskThreads& ThreadPerTask() {
  static NewThreads threads;
  return threads;
}

}  // namespace tarnix
