// The one scope guard of the code base: runs a function on every way out of a scope, a
// return or an exception alike, unless dismissed first. For one-off clean-ups (an undo,
// a flag put back, a handle let go) that do not deserve a class of their own; a resource
// that is handed around gets an owning type instead (ComPtr, ArrayLock, WorkVariant).
//
// In engine/, the bottom layer, so that every layer may use it. The function runs inside
// a destructor, possibly while an exception unwinds: it must not throw.
#pragma once

#include <utility>

namespace tarnix {

template <typename Exit>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Exit exit) : exit_(std::move(exit)) {}
  ~ScopeExit() {
    if (armed_) exit_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The function will not run.
  void Dismiss() { armed_ = false; }

 private:
  Exit exit_;
  bool armed_ = true;
};

}  // namespace tarnix
