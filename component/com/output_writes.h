// Which scalar out-parameters a method call wrote.
//
// A caller that hands a method pointers to copies of its own variables (the dispatch
// layer, when a script variable holds another type than the parameter's) must copy back
// what the method wrote and nothing else: a value the method did not write must not
// reach the variable, even when it equals the copy's starting value. Such a caller
// watches the pointers for the call; the method writes each scalar out-parameter with
// WriteOutput, which marks the pointer as written in the watch of the calling thread.
#pragma once

#include <cstddef>

namespace tarnix {

class OutputWatch {
 public:
  static constexpr std::size_t kMaxWatched = 32;

  // Becomes the calling thread's watch until destroyed (an outer one comes back then).
  OutputWatch() noexcept;
  ~OutputWatch();
  OutputWatch(const OutputWatch&) = delete;
  OutputWatch& operator=(const OutputWatch&) = delete;

  // Watches `p`; beyond kMaxWatched pointers, false (the caller must then decide by value).
  bool Watch(const void* p) noexcept;
  bool Written(const void* p) const noexcept;

  // Marks `p` as written in the calling thread's watch, if any watches it.
  static void Mark(const void* p) noexcept;

 private:
  const void* watched_[kMaxWatched];
  bool written_[kMaxWatched];
  std::size_t count_ = 0;
  OutputWatch* outer_;
};

// *p = value, marked as written for a watching caller.
template <typename T, typename V>
void WriteOutput(T* p, V value) noexcept {
  *p = static_cast<T>(value);
  OutputWatch::Mark(p);
}

}  // namespace tarnix
