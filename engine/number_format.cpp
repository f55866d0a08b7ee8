#include "engine/number_format.h"

#include <charconv>
#include <cmath>

namespace tarnix {

char* FormatFixed2(char* out, double value) {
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
