#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "engine/number_format.h"

namespace tarnix {
namespace {

std::string Fixed2(double v) {
  char buf[kFixed2MaxChars + 8];
  return std::string(buf, FormatFixed2(buf, v));
}

std::string Printf(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

TEST(NumberFormat, FixedTwoDecimalsAsPrintfRoundsTheExactValue) {
  const double cases[] = {0.0, -0.0, 1.9000000000000004, 18.05, 4.75, -0.001, -0.004999, 0.005,
                          0.015, 0.125, 0.375, 2.675, 1.005, 99.995, 1e9 + 0.125, 123456789.125,
                          39999999.995, 4e7, 4e7 + 0.125, 9999999999.995, 1e10, 3.5e15, 1e300, -1e300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double v : cases) EXPECT_EQ(Fixed2(v), Printf(v)) << v;
  EXPECT_EQ(Fixed2(std::nan("")), "nan");
}

TEST(NumberFormat, RandomValuesMatchPrintf) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> e(-12, 40);
  std::uniform_int_distribution<long long> cents(-10000000, 10000000);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::ldexp(u(rng), e(rng));
    ASSERT_EQ(Fixed2(v), Printf(v)) << v;
    const double c = static_cast<double>(cents(rng)) / 1000.0;  // many ties and near-ties
    ASSERT_EQ(Fixed2(c), Printf(c)) << c;
  }
}

TEST(NumberFormat, Unsigned) {
  char buf[16];
  EXPECT_EQ(std::string(buf, FormatUnsigned(buf, 0)), "0");
  EXPECT_EQ(std::string(buf, FormatUnsigned(buf, 4294967295u)), "4294967295");
}

}  // namespace
}  // namespace tarnix
