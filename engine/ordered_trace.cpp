#include "engine/ordered_trace.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace tarnix {

void TextBuffer::Append(const char* s, std::size_t n) {
  char* p = Room(n);
  std::memcpy(p, s, n);
  Commit(p + n);
}

int TraceWorkers(double numbers) {
  // Below this many numbers a trace takes about a millisecond on one thread, which is
  // what starting and joining the threads can cost.
  constexpr double kWorthThreads = 60000;
  constexpr int kMostWorkers = 8;
  if (numbers < kWorthThreads) return 0;
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  const int byWork = static_cast<int>(numbers / kWorthThreads);
  return std::max(0, std::min({kMostWorkers, processors - 1, byWork}));
}

namespace {

// Waits for `ready` by spinning briefly, then by yielding the processor. (A sleep lasts a
// millisecond or more on some systems, longer than the waits here.)
template <class Ready>
void WaitFor(Ready ready) {
  for (unsigned spins = 0; !ready(); ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}

}  // namespace

OrderedTrace::OrderedTrace(TraceFile* file, int workers, std::size_t capacity) : file_(file) {
  if (file_ == nullptr || workers <= 0) return;
  window_ = 4 * static_cast<std::size_t>(workers);
  try {
    slots_ = std::vector<Slot>(capacity);
    ring_.resize(window_);
  } catch (const std::bad_alloc&) {
    slots_.clear();
    ring_.clear();
    return;
  }
  // Starting a thread can take the better part of a millisecond: the caller starts the
  // writer only, and the writer starts the formatting threads before its first write.
  try {
    workers_.resize(static_cast<std::size_t>(workers));
    writer_ = std::thread([this] {
      StartWorkers();
      WriteInOrder();
    });
  } catch (const std::system_error&) {
    workers_.clear();
    slots_.clear();
    ring_.clear();
  } catch (const std::bad_alloc&) {
    workers_.clear();
    slots_.clear();
    ring_.clear();
  }
}

void OrderedTrace::StartWorkers() {
  std::size_t started = 0;
  try {
    for (; started < workers_.size(); ++started) workers_[started] = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (started == 0) {
    // No formatting thread: the writer formats each piece itself.
    for (std::size_t i = 0;; ++i) {
      bool quit = false;
      WaitFor([&] {
        if (failed_.load(std::memory_order_acquire)) return quit = true;
        if (i < added_.load(std::memory_order_acquire)) return true;
        return quit = closing_.load(std::memory_order_acquire) && i >= added_.load(std::memory_order_acquire);
      });
      if (quit) return;
      try {
        slots_[i].piece(ring_[i % window_].text);
      } catch (const std::bad_alloc&) {
        failed_ = true;
      }
      slots_[i].formatted.store(true, std::memory_order_release);
      // WriteInOrder below finds it formatted.
      TextBuffer& text = ring_[i % window_].text;
      if (!failed_ && !WriteOne(text)) failed_ = true;
      text.Clear();
      slots_[i].piece = nullptr;
      written_.store(i + 1, std::memory_order_release);
    }
  }
}

OrderedTrace::~OrderedTrace() { Finish(); }

bool OrderedTrace::WriteOne(const TextBuffer& text) {
  return text.size() == 0 || file_->Write(text.data(), text.size());
}

void OrderedTrace::Add(Piece piece) {
  if (file_ == nullptr) return;
  if (!writer_.joinable()) {
    if (inlineFailed_) return;
    try {
      inlineText_.Clear();
      piece(inlineText_);
      inlineFailed_ = !WriteOne(inlineText_);
    } catch (const std::bad_alloc&) {
      inlineFailed_ = true;
    }
    return;
  }
  const std::size_t i = added_.load(std::memory_order_relaxed);
  if (i >= slots_.size()) {
    failed_ = true;
    return;
  }
  slots_[i].piece = std::move(piece);
  added_.store(i + 1, std::memory_order_release);
}

void OrderedTrace::Work() {
  for (;;) {
    const std::size_t j = claimed_.fetch_add(1);
    if (j >= slots_.size()) return;
    bool quit = false;
    WaitFor([&] {
      if (failed_.load(std::memory_order_acquire)) return quit = true;
      if (j < added_.load(std::memory_order_acquire)) return j < written_.load(std::memory_order_acquire) + window_;
      return quit = closing_.load(std::memory_order_acquire) && j >= added_.load(std::memory_order_acquire);
    });
    if (quit) return;
    Slot& slot = slots_[j];
    try {
      slot.piece(ring_[j % window_].text);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    slot.formatted.store(true, std::memory_order_release);
  }
}

void OrderedTrace::WriteInOrder() {
  for (std::size_t i = written_.load(std::memory_order_acquire);; ++i) {
    bool quit = false;
    WaitFor([&] {
      if (failed_.load(std::memory_order_acquire)) return quit = true;
      if (i < slots_.size() && slots_[i].formatted.load(std::memory_order_acquire)) return true;
      return quit = closing_.load(std::memory_order_acquire) && i >= added_.load(std::memory_order_acquire);
    });
    if (quit) return;
    TextBuffer& text = ring_[i % window_].text;
    if (!WriteOne(text)) failed_ = true;
    text.Clear();
    slots_[i].piece = nullptr;
    written_.store(i + 1, std::memory_order_release);
  }
}

void OrderedTrace::Stop() {
  closing_ = true;
  // The writer has started (or given up on) every formatting thread before it ends.
  if (writer_.joinable()) writer_.join();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
}

void OrderedTrace::Finish() {
  if (!writer_.joinable()) return;
  Stop();
  slots_.clear();
  ring_.clear();
}

}  // namespace tarnix
