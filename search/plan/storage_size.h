// Element counts of working storage, checked so that a product that does not fit the
// address space is reported as exhausted memory instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace tarnix::plan {

inline std::size_t StorageCount(std::size_t a, std::size_t b, std::size_t elementSize = sizeof(double)) {
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / elementSize;
  const std::uint64_t wa = a, wb = b;
  if (wa != 0 && wb > limit / wa) throw std::bad_alloc();
  return static_cast<std::size_t>(wa * wb);
}

}  // namespace tarnix::plan
