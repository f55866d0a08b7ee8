// The largest block of data that one array or table can have in this process.
#pragma once

#include <cstdint>

namespace tarnix {

// A 32-bit process holds no larger block; the platform's own size arithmetic wraps above
// it, so a descriptor claiming more cannot be real.
constexpr std::uint64_t kMaxBlockBytes = 0x7FFFFFFFu;

}  // namespace tarnix
