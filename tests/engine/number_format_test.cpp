// The trace's "%.2f" must be exactly what the general conversion writes, for every double.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/number_format.h"

namespace tarnix {
namespace {

std::string Fast(double v) {
  char buffer[kFixed2MaxChars + 8];
  return std::string(buffer, FormatFixed2(buffer, v));
}

std::string General(double v) {
  char buffer[kFixed2MaxChars + 8];
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v,
                                           std::chars_format::fixed, 2).ptr);
}

void ExpectSame(double v) {
  const std::string fast = Fast(v), general = General(v);
  ASSERT_EQ(fast, general) << std::hexfloat << v;
#ifndef _WIN32
  // The host's printf rounds exactly as well; the Windows C library need not.
  char text[kFixed2MaxChars + 8];
  std::snprintf(text, sizeof text, "%.2f", v);
  if (!std::isnan(v)) {
    ASSERT_EQ(fast, text) << std::hexfloat << v;
  }
#endif
}

TEST(FormatFixed2, EdgeValuesMatchTheGeneralConversion) {
  const double two53 = 9007199254740992.0;
  const std::vector<double> values = {
      0.0, -0.0, 0.001, -0.001, 0.004999, 0.005, -0.005, 0.015, 0.025, 0.125, 0.375, -0.625,
      2.675, 1.005, 1.115, 0.995, 9.995, 99.995, 4.75, 18.05, 1.9000000000000004, 123456.785,
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::epsilon(),
      two53 - 1, two53 - 0.5, -(two53 - 1), two53, two53 + 2, 1e300, -1e300,
      std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN()};
  for (double v : values) ExpectSame(v);
  // Around the largest magnitude of the double-arithmetic route, and next to ties.
  for (double base : {21474836.0, 21474835.995, 21474835.985, 0.005, 0.015, 1.005, 2.675, 1048576.125}) {
    double v = base;
    for (int step = 0; step < 64; ++step) v = std::nextafter(v, 0.0);
    for (int step = 0; step < 128; ++step, v = std::nextafter(v, 1e300)) {
      ExpectSame(v);
      ExpectSame(-v);
    }
  }
  // Every exact tie k/8 and every two-decimal step in a range.
  for (int k = -4000; k <= 4000; ++k) ExpectSame(k / 8.0);
  for (int k = -200000; k <= 200000; ++k) ExpectSame(k / 100.0);
  for (int k = -20000; k <= 20000; ++k) ExpectSame(k / 1000.0 + 0.0005);
  // Hundredfold fractions at the edges of the plain rounding (0.4999 and 0.5001) and
  // just inside them.
  for (int k = -3000; k <= 3000; ++k)
    for (double f : {0.004999, 0.0049989, 0.0049991, 0.005001, 0.0050009, 0.0050011})
      ExpectSame(k * 1.37 + f);
}

TEST(FormatFixed2, RandomDoublesOfEveryMagnitudeMatchTheGeneralConversion) {
  std::mt19937_64 random(20240601);
  for (int i = 0; i < 300000; ++i) {
    // Bit patterns: every exponent, every sign, mantissas all over.
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    ExpectSame(v);
    // Values a trace really holds: data with a few decimals, fits, products.
    ExpectSame(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 70)));
    ExpectSame(static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) / 100.0 * 1.37);
  }
}

// The examples the README gives of the trace's numbers.
TEST(FormatFixed2, DocumentedExamples) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.125, "0.12"},  {0.375, "0.38"},  {-0.125, "-0.12"}, {2.675, "2.67"},
      {-0.001, "-0.00"}, {1e20, "100000000000000000000.00"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fast(c.value), c.text) << std::hexfloat << c.value;
}

TEST(FormatUnsigned, WholeRange) {
  char buffer[16];
  EXPECT_EQ(std::string(buffer, FormatUnsigned(buffer, 0)), "0");
  EXPECT_EQ(std::string(buffer, FormatUnsigned(buffer, 4294967295u)), "4294967295");
}

}  // namespace
}  // namespace tarnix
