#include "engine/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnix {

namespace number_format_detail {

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* WriteLargeDecimal32(char* out, std::uint32_t value) {
  int digits = 1;
  for (std::uint32_t limit = 10; digits < 10 && value >= limit; limit *= 10) ++digits;
  char* p = out + digits;
  while (value >= 100) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDigitPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return out + digits;
}

}  // namespace number_format_detail

namespace {

using number_format_detail::kDigitPairs;

// Writes `value` in decimal, two digits at a time from the right. Integer types narrower
// than 64 bits keep the divisions cheap on 32-bit targets.
template <class Unsigned>
char* WriteDecimal(char* out, Unsigned value) {
  char digits[20];
  char* p = digits + sizeof digits;
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100);
    value /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * static_cast<unsigned>(value), 2);
  } else {
    *--p = static_cast<char>('0' + static_cast<unsigned>(value));
  }
  const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(out, p, n);
  return out + n;
}

// Writes hundredfold / 100 with two decimals.
template <class Unsigned>
char* WriteCents(char* out, Unsigned hundredfold) {
  out = WriteDecimal(out, static_cast<Unsigned>(hundredfold / 100));
  *out++ = '.';
  std::memcpy(out, kDigitPairs + 2 * static_cast<unsigned>(hundredfold % 100), 2);
  return out + 2;
}

}  // namespace

// A finite double below 2^53 in magnitude is m × 2^e with m < 2^53 and e ≤ 0, so its
// hundredfold m × 100 × 2^e is a 60-bit integer shifted right by −e: the correctly rounded
// two-decimal text (ties to even, as "%.2f" rounds) comes from integer arithmetic alone.
// Everything else takes the general route.

char* FormatFixed2General(char* out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponentField < 1075 + 1) {  // finite and below 2^53
    const std::uint64_t mantissa =
        exponentField == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int shift = exponentField == 0 ? 1074 : 1075 - exponentField;  // value = m × 2^−shift
    std::uint64_t hundredfold = 0;
    const std::uint64_t scaled = mantissa * 100;  // below 2^60
    if (shift == 0) {
      hundredfold = scaled;
    } else if (shift <= 60) {
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
      hundredfold = scaled >> shift;
      if (rest > half || (rest == half && (hundredfold & 1) != 0)) ++hundredfold;
    }  // shift above 60: the hundredfold is below 1/2 and rounds to 0
    if (bits >> 63) *out++ = '-';
    if (hundredfold <= 0xFFFFFFFFu) return WriteCents(out, static_cast<std::uint32_t>(hundredfold));
    return WriteCents(out, hundredfold);
  }
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    while (*text) *out++ = *text++;
    return out;
  }
  return std::to_chars(out, out + kFixed2MaxChars, value, std::chars_format::fixed, 2).ptr;
}

char* FormatUnsigned(char* out, unsigned value) {
  return std::to_chars(out, out + 16, value).ptr;
}

}  // namespace tarnix
