// Small dense solves in double arithmetic on the centred sums, for the search's bounds:
// which weights they give matters only to how tight a bound is, never to its proof.
#pragma once

#include <cstddef>
#include <vector>

namespace tarnix::kernels {

// The Cholesky factor R (upper, row-major p × p, p = idx.size()) of the m × m sums `sums`
// taken over the indices `idx`; false unless every pivot is above zero. Column j of R
// depends only on idx[0 … j]: with `from` > 0, R already holds (p × p) the columns before it
// as this function computed them for indices with the same leading `from` entries, and only
// the columns from `from` on are computed.
bool FactorSums(const std::vector<double>& sums, std::size_t m, const std::vector<std::size_t>& idx,
                std::vector<double>& R, std::size_t from = 0);

// Solves RᵀR·x = b in place (x holds b on entry).
void SolveFactored(const std::vector<double>& R, std::size_t p, std::vector<double>& x);

// R⁻¹ of an upper triangular R (p × p), upper. Column j of R⁻¹ depends only on R's
// columns 0 … j: with `from` > 0, `out` already holds (p × p) the columns before it, and only
// the columns from `from` on are computed.
void InvertUpper(const std::vector<double>& R, std::size_t p, std::vector<double>& out, std::size_t from = 0);

}  // namespace tarnix::kernels
