#include "search/absolute_error/scores_ahead.h"

#include <limits>
#include <thread>

namespace tarnix::absolute_error {

std::size_t ScoresAhead::Add(const std::vector<std::int32_t>& cols) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.emplace_back();
  entries_.back().columns = cols;
  return entries_.size() - 1;
}

void ScoresAhead::Ask(const std::vector<std::size_t>& order) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order_ = order;
    next_ = 0;
  }
  asked_.notify_all();
}

bool ScoresAhead::Taken(std::size_t entry) const {
  return entries_[entry].state.load(std::memory_order_acquire) != kFree;
}

const AheadScore* ScoresAhead::TakeOrWait(std::size_t entry) {
  Entry& e = entries_[entry];
  int free = kFree;
  if (e.state.compare_exchange_strong(free, kTaken, std::memory_order_acq_rel)) return nullptr;
  // A helper makes it: one score's time at most.
  while (e.state.load(std::memory_order_acquire) != kMade) std::this_thread::yield();
  return &e.score;
}

void ScoresAhead::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  asked_.notify_all();
}

void ScoresAhead::Help(scoring::PairScratch& scratch) {
  for (;;) {
    Entry* e = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      asked_.wait(lock, [&] { return closed_ || next_ < order_.size(); });
      if (closed_) return;
      e = &entries_[order_[next_++]];
    }
    int free = kFree;
    if (!e->state.compare_exchange_strong(free, kTaken, std::memory_order_acq_rel)) continue;
    // Against no best (NaN) every fitted selection gets its full exact score, which has the
    // bits of any pass of the selection that ends with its score.
    AheadScore made;
    try {
      bool fitted = false;
      made.exact = scoring::ScoreSelection(plan_, e->columns, std::numeric_limits<double>::quiet_NaN(), scratch,
                                           made.score, fitted);
    } catch (...) {
      made.exact = false;
    }
    e->score = made;
    e->state.store(kMade, std::memory_order_release);
  }
}

}  // namespace tarnix::absolute_error
