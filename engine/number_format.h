// The trace's number formats: "%.2f" (fixed point, two decimals, correctly rounded) and
// "%u" (unsigned decimal), written without a terminating zero.
#pragma once

namespace tarnix {

// Longest text that FormatFixed2 writes (a finite double of about 1.8e308).
constexpr int kFixed2MaxChars = 320;

char* FormatFixed2(char* out, double value);
char* FormatUnsigned(char* out, unsigned value);

}  // namespace tarnix
