// The sums of the normal equations, formed one observation at a time: a rank-one update
// of every entry, which vectorises across entries, while each entry sees exactly the
// additions that a sum of its own would, in increasing observation order.
#pragma once

#include <cstddef>

namespace tarnix {

// acc[i × w + j] = acc[i × w + j] + v[j] × v[i] for j = i … w − 1 and i = begin … end − 1,
// over the `count` rows v = rows + t × w (w doubles each), t = 0 … count − 1 in order.
// Only the upper triangle (j ≥ i) is touched.
void AccumulateNormalSums(double* acc, const double* rows, std::size_t w, std::size_t count,
                          std::size_t begin, std::size_t end);

}  // namespace tarnix
