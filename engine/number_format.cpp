#include "engine/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tarnix {

namespace {

template <typename Unsigned>
char* WriteDigits(char* out, Unsigned v) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = tmp[--n];
  return out;
}

}  // namespace

// The exact decimal value of the double is rounded to two decimals, ties to even, as
// printf does. The common case takes a shortcut: below 4e7, |v| × 100 is computed with an
// error under 2⁻²¹ and fits 32 bits, so when the product's fraction is not within 1e−3 of
// one half the rounding of the exact value is the rounding of the product. Everything else (ties and
// near-ties, large magnitudes, infinities) goes through the general conversion.
char* FormatFixed2(char* out, double value) {
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    while (*text) *out++ = *text++;
    return out;
  }
  const double a = std::fabs(value);
  if (a < 4e7) {
    const double p = a * 100.0;
    const double whole = std::floor(p);
    const double frac = p - whole;
    if (std::fabs(frac - 0.5) > 1e-3) {
      const std::uint32_t r = static_cast<std::uint32_t>(whole) + (frac > 0.5 ? 1u : 0u);
      if (std::signbit(value)) *out++ = '-';
      out = WriteDigits(out, r / 100u);
      *out++ = '.';
      *out++ = static_cast<char>('0' + (r / 10u) % 10u);
      *out++ = static_cast<char>('0' + r % 10u);
      return out;
    }
  }
  return std::to_chars(out, out + kFixed2MaxChars, value, std::chars_format::fixed, 2).ptr;
}

char* FormatUnsigned(char* out, unsigned value) { return WriteDigits(out, value); }

}  // namespace tarnix
