// What every computing method first does with its arguments.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <climits>
#include <cstdint>

namespace tarnix {

// The array behind a SAFEARRAY** argument; null when the argument itself is null.
inline SAFEARRAY* ArrayOf(SAFEARRAY** argument) { return argument != nullptr ? *argument : nullptr; }

// The largest element count of either dimension of an input table that the methods take:
// the engine, pCount and the searches carry K + 1 weights and N + 1 as 32-bit signed
// integers.
constexpr std::uint64_t kMaxTableCount = INT_MAX - 1;

}  // namespace tarnix
