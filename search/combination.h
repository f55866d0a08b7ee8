// The combination enumerator: steps a selection of distinct column numbers through every
// selection of the same size out of n, in ascending lexicographic order.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnix {

// Rewrites `selection` (strictly increasing column numbers) into the next selection of the
// same size out of 0 … n − 1 and returns 1, or returns 0 when there is none. The caller
// builds the first selection (0, 1, …, k − 1) itself. n < 1 and an empty selection return 0
// and leave the selection as it was. After the last selection the result is 0 and the
// selection is left with its last entry one past its range (n), the others unchanged.
int NextCombination(std::vector<std::int32_t>& selection, int n);

// C(n, k), the number of selections of k out of n: 0 when k < 0 or k > n, the largest
// count when it or a step of its product (at most k times C(n, k)) does not fit in 64 bits.
std::uint64_t SelectionCount(std::int32_t n, std::int32_t k);

}  // namespace tarnix
