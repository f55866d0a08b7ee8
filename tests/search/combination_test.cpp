#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "search/combination.h"

namespace tarnix {
namespace {

using Selection = std::vector<std::int32_t>;

Selection First(int k) {
  Selection s;
  for (int i = 0; i < k; ++i) s.push_back(i);
  return s;
}

// Every selection the caller sees, from the first that it builds to the last before 0.
std::vector<Selection> Visit(int n, int k, Selection* end = nullptr) {
  std::vector<Selection> seen;
  Selection s = First(k);
  do {
    seen.push_back(s);
    if (seen.size() > 100000) break;
  } while (NextCombination(s, n) == 1);
  if (end) *end = s;
  return seen;
}

TEST(NextCombination, VisitsPairsOfFourInLexicographicOrder) {
  Selection end;
  const std::vector<Selection> seen = Visit(4, 2, &end);
  const std::vector<Selection> expected = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(end, (Selection{2, 4}));  // the last entry one past its range
}

TEST(NextCombination, VisitsEverySelectionOnceInAscendingOrder) {
  struct Case {
    int n, k;
    std::size_t count;
    Selection last, end;
  };
  const Case cases[] = {
      {5, 3, 10, {2, 3, 4}, {2, 3, 5}},
      {1, 1, 1, {0}, {1}},
      {6, 1, 6, {5}, {6}},
      {4, 4, 1, {0, 1, 2, 3}, {0, 1, 2, 4}},
      {7, 4, 35, {3, 4, 5, 6}, {3, 4, 5, 7}},
      {12, 5, 792, {7, 8, 9, 10, 11}, {7, 8, 9, 10, 12}},
      // k > n: the first selection names columns that do not exist and is the only one.
      {2, 3, 1, {0, 1, 2}, {0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " k=" << c.k);
    Selection end;
    const std::vector<Selection> seen = Visit(c.n, c.k, &end);
    ASSERT_EQ(seen.size(), c.count);
    EXPECT_EQ(seen.back(), c.last);
    EXPECT_EQ(end, c.end);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
    for (const Selection& s : seen)
      for (std::size_t j = 1; j < s.size(); ++j) EXPECT_LT(s[j - 1], s[j]);
  }
}

TEST(NextCombination, NoColumnsOrAnEmptySelectionLeaveTheSelectionAlone) {
  Selection s = {0, 1};
  EXPECT_EQ(NextCombination(s, 0), 0);
  EXPECT_EQ(s, (Selection{0, 1}));
  EXPECT_EQ(NextCombination(s, -3), 0);
  EXPECT_EQ(s, (Selection{0, 1}));
  Selection empty;
  EXPECT_EQ(NextCombination(empty, 5), 0);
  EXPECT_TRUE(empty.empty());
}

TEST(NextCombination, ContinuesFromAnySelectionWithinTheLimits) {
  Selection s = {1, 3, 4};
  ASSERT_EQ(NextCombination(s, 6), 1);
  EXPECT_EQ(s, (Selection{1, 3, 5}));
  ASSERT_EQ(NextCombination(s, 6), 1);
  EXPECT_EQ(s, (Selection{1, 4, 5}));
  ASSERT_EQ(NextCombination(s, 6), 1);
  EXPECT_EQ(s, (Selection{2, 3, 4}));
}

TEST(NextCombination, EntriesAtTheEndOfTheIntegerRangeDoNotOverflow) {
  Selection s = {2147483646, 2147483647};
  EXPECT_EQ(NextCombination(s, 2147483647), 0);
  EXPECT_EQ(s[0], 2147483646);
}

// The count of selections the searches size their work by: exact, 0 outside 0 ≤ k ≤ n,
// the largest count where it does not fit in 64 bits.
TEST(SelectionCount, CountsExactlyAndSaturates) {
  EXPECT_EQ(SelectionCount(40, 6), 3838380u);
  EXPECT_EQ(SelectionCount(30, 5), 142506u);
  EXPECT_EQ(SelectionCount(5, 0), 1u);
  EXPECT_EQ(SelectionCount(5, 5), 1u);
  EXPECT_EQ(SelectionCount(5, 6), 0u);
  EXPECT_EQ(SelectionCount(5, -1), 0u);
  EXPECT_EQ(SelectionCount(60, 30), 118264581564861424u);
  EXPECT_EQ(SelectionCount(200, 100), ~std::uint64_t{0});
}

}  // namespace
}  // namespace tarnix
