// The log relative error: how many significant digits of a certified value a computed
// value gets right.
#pragma once

#include <vector>

namespace tarnix {
namespace accuracy {

// Digits the certified data carry: an LRE is never reported above this.
constexpr double kMaxLre = 15.0;

// −log10(|computed − certified| / |certified|), or −log10(|computed|) when the certified
// value is 0; capped at kMaxLre (also for an exact match). 0.0 when not even the first
// digit is right (below 1), and when `computed` is not a finite number.
double LogRelativeError(double computed, double certified);

// The worst LRE over a vector of estimates (0.0 when the sizes differ or it is empty).
double MinLogRelativeError(const std::vector<double>& computed, const std::vector<double>& certified);

}  // namespace accuracy
}  // namespace tarnix
