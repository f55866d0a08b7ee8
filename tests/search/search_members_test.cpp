#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "search/search_members.h"
#include "search_fixtures.h"

namespace tarnix {
namespace {

constexpr std::int32_t kUnknown = std::numeric_limits<std::int32_t>::min();

TEST(ScoreModeFromDouble, TruncatesTowardZeroAndMapsTheRestToAnUnknownMode) {
  const struct {
    double in;
    std::int32_t mode;
  } cases[] = {
      {1.9, 1},   {-0.5, 0},  {-1.9, -1}, {3.0, 3},   {4.99, 4},
      {2147483647.9, 2147483647}, {-2147483648.9, kUnknown},  // the last in range
      {2147483648.0, kUnknown},  {-2147483649.0, kUnknown}, {1e300, kUnknown},
      {std::numeric_limits<double>::quiet_NaN(), kUnknown},
      {std::numeric_limits<double>::infinity(), kUnknown},
      {-std::numeric_limits<double>::infinity(), kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ScoreModeFromDouble(c.in), c.mode) << c.in;
}

TEST(BeginSearch, SetsTheModeAndReturnsItsStartingScore) {
  testing::Members m;
  SearchMembers view = m.View();
  EXPECT_EQ(BeginSearch(view, 1.9), 1000000.0);
  EXPECT_EQ(m.scoreMode, 1);
  EXPECT_EQ(BeginSearch(view, 3.2), 1000000.0);
  EXPECT_EQ(BeginSearch(view, 4.0), 0.0);
  EXPECT_EQ(BeginSearch(view, -0.5), 0.0);
  EXPECT_EQ(m.scoreMode, 0);
  EXPECT_EQ(BeginSearch(view, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(m.scoreMode, kUnknown);
}

TEST(IsBetterScore, StrictInTheModesDirection) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::int32_t lower : {1, 3}) {
    EXPECT_TRUE(IsBetterScore(lower, 2.0, 3.0));
    EXPECT_FALSE(IsBetterScore(lower, 3.0, 3.0));
    EXPECT_FALSE(IsBetterScore(lower, 4.0, 3.0));
    EXPECT_TRUE(IsBetterScore(lower, nan, 3.0));  // not ≥ best
  }
  for (std::int32_t higher : {0, 2, 4, 5, -1, kUnknown}) {
    EXPECT_TRUE(IsBetterScore(higher, 4.0, 3.0));
    EXPECT_FALSE(IsBetterScore(higher, 3.0, 3.0));
    EXPECT_FALSE(IsBetterScore(higher, 2.0, 3.0));
    EXPECT_FALSE(IsBetterScore(higher, nan, 3.0));
  }
}

}  // namespace
}  // namespace tarnix
