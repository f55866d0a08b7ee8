#include "search/combination.h"

namespace tarnix {

namespace {

// Entries are stepped in 64-bit arithmetic and stored back wrapping, so that a caller's
// selection near the ends of the 32-bit range cannot overflow.
inline std::int32_t Wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace

int NextCombination(std::vector<std::int32_t>& selection, int n) {
  if (n < 1 || selection.empty()) return 0;
  const std::int64_t k = static_cast<std::int64_t>(selection.size());
  const std::int64_t last = static_cast<std::int64_t>(selection.back()) + 1;
  selection.back() = Wrap(last);
  if (last < n) return 1;
  // Position i may rise while entry[i] + 1 stays below its limit n − k + 1 + i.
  for (std::int64_t i = k - 2; i >= 0; --i) {
    const std::int64_t next = static_cast<std::int64_t>(selection[static_cast<std::size_t>(i)]) + 1;
    if (next < n - k + 1 + i) {
      for (std::int64_t j = i; j < k; ++j) selection[static_cast<std::size_t>(j)] = Wrap(next + (j - i));
      return 1;
    }
  }
  return 0;
}

std::uint64_t SelectionCount(std::int32_t n, std::int32_t k) {
  if (k < 0 || k > n) return 0;
  constexpr std::uint64_t kLargest = ~std::uint64_t{0};
  std::uint64_t c = 1;
  for (std::int32_t i = 1; i <= k; ++i) {
    const std::uint64_t f = static_cast<std::uint64_t>(n - k + i);
    if (c > kLargest / f) return kLargest;
    c = c * f / static_cast<std::uint64_t>(i);  // C(n − k + i, i), exact
  }
  return c;
}

}  // namespace tarnix
