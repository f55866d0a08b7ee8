// Turning a fuzzer's bytes into the numbers of a problem: small integers, copies and
// multiples of earlier values, zeros, values that are not numbers, infinities and raw bit
// patterns, so that singular, nearly singular and overflowing tables all come up.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnix::fuzzing {

inline std::uint64_t Bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The same double to the bit, or both not numbers (which NaN an addition passes on is the
// compiler's choice of operand order).
inline bool Same(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

// One value, chosen by the next byte; `earlier` (may be empty) are values already made.
inline double NextValue(FuzzedDataProvider& in, const std::vector<double>& earlier) {
  const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
  const auto pick = [&]() { return earlier.empty() ? 1.0 : earlier[in.ConsumeIntegral<std::uint8_t>() % earlier.size()]; };
  switch (kind % 16) {
    case 0: return 0.0;
    case 1: return pick();
    case 2: return 2.0 * pick();
    case 3: return -pick();
    case 4: return std::numeric_limits<double>::quiet_NaN();
    case 5: return kind & 0x80 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    case 6: {
      double raw;
      const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      std::memcpy(&raw, &bits, sizeof raw);
      return raw;
    }
    case 7: return std::ldexp(static_cast<double>(in.ConsumeIntegral<std::int16_t>()), in.ConsumeIntegralInRange(-1074, 1000));
    case 8: return pick() + (earlier.empty() ? 0.0 : earlier.back());
    default: return static_cast<double>(static_cast<int>(kind >> 4) - 8) * (kind & 1 ? 0.5 : 1.0);
  }
}

}  // namespace tarnix::fuzzing
