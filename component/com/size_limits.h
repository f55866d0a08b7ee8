// The largest blocks of data that this process works with; they follow the process's
// bitness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tarnix {

// The largest block that the process's address space lets one allocation be: 2 GB in a
// 32-bit process; a 64-bit process takes larger tables.
constexpr std::uint64_t kMaxBlockBytes =
    static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

// The most data that a caller's safe array can really hold: no more than one block, and
// no more than the platform's safe-array calls can size, which count an array's bytes in
// 32 bits in a 64-bit process too. Above it the platform's size arithmetic wrapped when
// the array was made, so a descriptor claiming more cannot be real.
constexpr std::uint64_t kMaxArrayDataBytes =
    kMaxBlockBytes < 0xFFFFFFFFu ? kMaxBlockBytes : 0xFFFFFFFFu;

}  // namespace tarnix
