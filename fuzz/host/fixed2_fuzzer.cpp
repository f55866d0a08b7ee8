// The trace's number formats against the C library's conversion: FormatFixed2 must write
// what "%.2f" writes for every double (every rounding tie, subnormals, the largest
// values, infinities, NaNs of either sign), and FormatUnsigned what "%u" writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "engine/number_format.h"

namespace {

void Check(double v) {
  char got[tarnix::kFixed2MaxChars + 8];
  char* end = tarnix::FormatFixed2(got, v);
  char want[tarnix::kFixed2MaxChars + 8];
  const int n = std::snprintf(want, sizeof want, "%.2f", v);
  if (end - got != n || std::memcmp(got, want, static_cast<std::size_t>(n)) != 0) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::fprintf(stderr, "FormatFixed2(0x%016llx) = \"%.*s\", \"%%.2f\" gives \"%s\"\n",
                 static_cast<unsigned long long>(bits), static_cast<int>(end - got), got, want);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data + at, sizeof bits);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    Check(v);
    // Values near the ties of two decimals: k / 200 for the integer part of the bits.
    const double tie = static_cast<double>(static_cast<std::int64_t>(bits >> 11) % 2000000001) / 200.0;
    Check(tie);
    Check(-tie);
    Check(std::nextafter(tie, 0.0));
    Check(std::nextafter(tie, 1e300));

    const unsigned u = static_cast<unsigned>(bits);
    char got[16];
    char* end = tarnix::FormatUnsigned(got, u);
    char want[16];
    const int n = std::snprintf(want, sizeof want, "%u", u);
    if (end - got != n || std::memcmp(got, want, static_cast<std::size_t>(n)) != 0) {
      std::fprintf(stderr, "FormatUnsigned(%u) = \"%.*s\"\n", u, static_cast<int>(end - got), got);
      std::abort();
    }
  }
  return 0;
}
