// Small dense solves in double arithmetic on the centred sums, for the search's bounds:
// which weights they give matters only to how tight a bound is, never to its proof.
#pragma once

#include <cstddef>
#include <vector>

namespace tarnix::kernels {

// The Cholesky factor R (upper, row-major p × p, p = idx.size()) of the m × m sums `sums`
// taken over the indices `idx`; false unless every pivot is above zero.
bool FactorSums(const std::vector<double>& sums, std::size_t m, const std::vector<std::size_t>& idx,
                std::vector<double>& R);

// Solves RᵀR·x = b in place (x holds b on entry).
void SolveFactored(const std::vector<double>& R, std::size_t p, std::vector<double>& x);

// R⁻¹ of an upper triangular R (p × p), upper.
void InvertUpper(const std::vector<double>& R, std::size_t p, std::vector<double>& out);

}  // namespace tarnix::kernels
