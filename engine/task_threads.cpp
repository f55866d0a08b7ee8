#include "engine/task_threads.h"

#include <new>
#include <system_error>
#include <thread>

namespace tarnix {

namespace {

class NewThreads : public TaskThreads {
 public:
  bool Launch(std::function<void()> task) override {
    try {
      std::thread(std::move(task)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

}  // namespace

TaskThreads& ThreadPerTask() {
  static NewThreads threads;
  return threads;
}

}  // namespace tarnix
