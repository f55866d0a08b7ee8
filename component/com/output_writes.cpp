#include "component/com/output_writes.h"

namespace tarnix {

namespace {
thread_local OutputWatch* t_watch = nullptr;
}  // namespace

OutputWatch::OutputWatch() noexcept : outer_(t_watch) { t_watch = this; }

OutputWatch::~OutputWatch() { t_watch = outer_; }

bool OutputWatch::Watch(const void* p) noexcept {
  if (count_ == kMaxWatched) return false;
  watched_[count_] = p;
  written_[count_] = false;
  ++count_;
  return true;
}

bool OutputWatch::Written(const void* p) const noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    if (watched_[i] == p && written_[i]) return true;
  }
  return false;
}

void OutputWatch::Mark(const void* p) noexcept {
  for (OutputWatch* watch = t_watch; watch != nullptr; watch = watch->outer_) {
    for (std::size_t i = 0; i < watch->count_; ++i) {
      if (watch->watched_[i] == p) watch->written_[i] = true;
    }
  }
}

}  // namespace tarnix
