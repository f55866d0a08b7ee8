#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "search/kernels/lane_pair.h"

namespace tarnix {
namespace {

using kernels::lanes::Pair;
using kernels::lanes::PairBuffer;

// Pairs of the size of an order-13 table of one pair, and of four (the largest kept).
constexpr std::size_t kOneTable = std::size_t{2} << 13;
constexpr std::size_t kFourTables = std::size_t{8} << 13;

bool Aligned(const Pair* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

void Fill(Pair* p, std::size_t count, double tag) {
  for (std::size_t i = 0; i < count; ++i) p[i] = kernels::lanes::Make(tag, static_cast<double>(i));
}

// The pairs that do not read back as Fill wrote them.
std::size_t Wrong(const Pair* p, std::size_t count, double tag) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (kernels::lanes::Lane0(p[i]) != tag || kernels::lanes::Lane1(p[i]) != static_cast<double>(i)) ++wrong;
  return wrong;
}

// Sizes below, at and above the kept block's, in an order that has buffers take, outgrow
// and give back the kept block: each buffer holds all it asked for, aligned, apart from
// every other buffer alive (the sanitizer build sees a write past a block).
TEST(PairBuffer, EveryBufferHoldsWhatItAskedForApartFromTheOthers) {
  const std::size_t sizes[] = {10, kOneTable, kOneTable / 2, kFourTables, 3, kOneTable + 1, kFourTables, kOneTable};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<PairBuffer> alive(3);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const std::size_t count = sizes[i];
      PairBuffer& b = alive[i % alive.size()];
      if (i % 4 == 3) b = PairBuffer();  // gives its block back
      Pair* p = b.Resize(count);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(Aligned(p));
      EXPECT_EQ(p, b.data());
      Fill(p, count, static_cast<double>(i));
      for (std::size_t j = 0; j < alive.size(); ++j) {
        if (&alive[j] == &b || alive[j].data() == nullptr) continue;
        EXPECT_NE(alive[j].data(), p) << "buffers " << j << " and " << i % alive.size() << " share storage";
      }
      EXPECT_EQ(Wrong(p, count, static_cast<double>(i)), 0u);
    }
  }
}

// A buffer that lets go of its block (by going, by a move onto it) makes it the next
// large buffer's; two buffers made after one kept block never get the same one.
TEST(PairBuffer, AKeptBlockGoesToOneBufferAtATime) {
  const Pair* given = nullptr;
  {
    PairBuffer first;
    given = first.Resize(kOneTable);
  }
  PairBuffer a, b;
  Pair* pa = a.Resize(kOneTable);
  Pair* pb = b.Resize(kOneTable);
  EXPECT_NE(pa, pb);
  EXPECT_TRUE(pa == given || pb == given) << "the block let go of was not kept";
  Fill(pa, kOneTable, 1.0);
  Fill(pb, kOneTable, 2.0);
  EXPECT_EQ(Wrong(pa, kOneTable, 1.0), 0u);
  EXPECT_EQ(Wrong(pb, kOneTable, 2.0), 0u);

  PairBuffer moved(std::move(a));
  EXPECT_EQ(moved.data(), pa);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(Wrong(moved.data(), kOneTable, 1.0), 0u);
  // A buffer no larger than it holds keeps its storage and its contents.
  EXPECT_EQ(moved.Resize(kOneTable / 2), pa);
  EXPECT_EQ(Wrong(moved.data(), kOneTable / 2, 1.0), 0u);
}

// Threads making and letting go of large buffers at once never hold the same storage.
TEST(PairBuffer, ThreadsNeverShareABlock) {
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<std::size_t> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < kRounds; ++round) {
        PairBuffer b;
        const std::size_t count = (round + t) % 3 == 0 ? kFourTables : kOneTable;
        Pair* p = b.Resize(count);
        const double tag = t * 1000.0 + round;
        Fill(p, count, tag);
        std::this_thread::yield();
        wrong[static_cast<std::size_t>(t)] += Wrong(p, count, tag);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0u) << "thread " << t;
}

}  // namespace
}  // namespace tarnix
