#include "search/kernels/dense_solve.h"

#include <cmath>

namespace tarnix::kernels {

bool FactorSums(const std::vector<double>& sums, std::size_t m, const std::vector<std::size_t>& idx,
                std::vector<double>& R, std::size_t from) {
  const std::size_t p = idx.size();
  if (from == 0 || R.size() != p * p) {
    R.assign(p * p, 0.0);
    from = 0;
  }
  for (std::size_t j = from; j < p; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      double v = sums[idx[i] * m + idx[j]];
      for (std::size_t q = 0; q < i; ++q) v -= R[q * p + i] * R[q * p + j];
      R[i * p + j] = v / R[i * p + i];
    }
    double d = sums[idx[j] * m + idx[j]];
    for (std::size_t q = 0; q < j; ++q) d -= R[q * p + j] * R[q * p + j];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    R[j * p + j] = std::sqrt(d);
  }
  return true;
}

void SolveFactored(const std::vector<double>& R, std::size_t p, std::vector<double>& x) {
  for (std::size_t i = 0; i < p; ++i) {
    double v = x[i];
    for (std::size_t q = 0; q < i; ++q) v -= R[q * p + i] * x[q];
    x[i] = v / R[i * p + i];
  }
  for (std::size_t i = p; i-- > 0;) {
    double v = x[i];
    for (std::size_t q = i + 1; q < p; ++q) v -= R[i * p + q] * x[q];
    x[i] = v / R[i * p + i];
  }
}

void InvertUpper(const std::vector<double>& R, std::size_t p, std::vector<double>& out, std::size_t from) {
  if (from == 0 || out.size() != p * p) {
    out.assign(p * p, 0.0);
    from = 0;
  }
  for (std::size_t j = p; j-- > from;) {
    out[j * p + j] = 1.0 / R[j * p + j];
    for (std::size_t i = j; i-- > 0;) {
      double v = 0.0;
      for (std::size_t q = i + 1; q <= j; ++q) v += R[i * p + q] * out[q * p + j];
      out[i * p + j] = -v / R[i * p + i];
    }
  }
}

}  // namespace tarnix::kernels
