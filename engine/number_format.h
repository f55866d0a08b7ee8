// The trace's number formats: "%.2f" (fixed point, two decimals, correctly rounded) and
// "%u" (unsigned decimal), written without a terminating zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnix {

// Longest text that FormatFixed2 writes (a finite double of about 1.8e308).
constexpr int kFixed2MaxChars = 320;

char* FormatFixed2General(char* out, double value);

char* FormatUnsigned(char* out, unsigned value);

namespace number_format_detail {

extern const char kDigitPairs[];  // "00" … "99"
char* WriteLargeDecimal32(char* out, std::uint32_t value);

// Magnitudes below this have a hundredfold below 2^31.
constexpr double kSmallMagnitude = 21474836.0;

// The correctly rounded hundredfold of 0 ≤ a < kSmallMagnitude, ties to even, in double
// arithmetic. p = a × 100 rounded is within 2⁻²³ of the exact product, so with i = ⌊p⌋
// and d = p − i (exact) the rounding is plain unless d lies near one half. There p + e =
// a × 100 exactly (Dekker's product with an exact split of a; 100 needs no split), and
// the exact fraction d + e lies against one half as t = (d − 0.5) + e does: d − 0.5 is
// exact there, and a rounded sum of two doubles keeps the sign of the exact one and is
// zero only when it is.
inline std::uint32_t SmallHundredfold(double a) {
  const double p = a * 100.0;
  const std::uint32_t i = static_cast<std::uint32_t>(static_cast<std::int32_t>(p));
  const double d = p - static_cast<double>(static_cast<std::int32_t>(i));
  if (d < 0.4999) return i;
  if (d > 0.5001) return i + 1;
  const double c = a * 134217729.0;  // 2^27 + 1
  const double hi = c - (c - a);
  const double lo = a - hi;
  const double e = (hi * 100.0 - p) + lo * 100.0;
  const double t = (d - 0.5) + e;
  return i + (t > 0.0 || (t == 0.0 && (i & 1u) != 0) ? 1u : 0u);
}

}  // namespace number_format_detail

// "%.2f" of value, correctly rounded.
inline char* FormatFixed2(char* out, double value) {
  using namespace number_format_detail;
  const double magnitude = value < 0.0 ? -value : value;
  if (!(magnitude < kSmallMagnitude)) return FormatFixed2General(out, value);
  if (std::signbit(value)) *out++ = '-';
  const std::uint32_t hundredfold = SmallHundredfold(magnitude);
  const std::uint32_t whole = hundredfold / 100;
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);
  } else if (whole < 100) {
    std::memcpy(out, kDigitPairs + 2 * whole, 2);
    out += 2;
  } else {
    out = WriteLargeDecimal32(out, whole);
  }
  *out++ = '.';
  std::memcpy(out, kDigitPairs + 2 * (hundredfold - 100 * whole), 2);
  return out + 2;
}

}  // namespace tarnix
