// Where the engine gets its helper threads: a platform seam. Starting a thread can cost
// the better part of a millisecond on some systems, so a platform may keep threads from
// call to call; the default starts a thread for every task.
#pragma once

#include <functional>

namespace tarnix {

class TaskThreads {
 public:
  virtual ~TaskThreads() = default;
  // Runs task() on a thread of its own, starting now. False when no thread can be had;
  // the task is then not run. The task must not throw.
  virtual bool Launch(std::function<void()> task) = 0;
};

// A new thread for each task; each is joined once its task has returned (at the latest when
// the program ends), never detached.
TaskThreads& ThreadPerTask();

}  // namespace tarnix
