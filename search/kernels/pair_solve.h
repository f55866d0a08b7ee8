// The normal equations of eight selections solved side by side (four lane pairs) through
// the exact cofactor inverse: each lane gets, bit for bit, the weights that the engine's
// LeastSquares gives for the same normal matrix and right-hand side (the memoised Laplace
// expansion along the first row, then weights[r] = Σ_c inverse[r][c] × b[c] added in
// increasing c). Why the bits are the engine's, and what the solve keeps per thread:
// docs/search/wide-solve.md.
#pragma once

#include <cstdint>
#include <vector>

#include "search/kernels/lane_pair.h"

namespace tarnix::kernels {

// Orders up to this one (selections of up to twelve columns) are solved here; larger
// ones go through the engine. The table of an order-n solve takes 2^(n+1) × kSolvePairs
// pairs (1 MB at order 13), kept in the workspace of each thread.
constexpr int kPairSolveMaxOrder = 13;
// Lane pairs solved together: independent chains of additions that keep the adder busy.
constexpr int kSolvePairs = 4;

// Working storage of the solve, kept from call to call.
struct SolveWorkspace {
  lanes::PairBuffer table, prepared, shifted;
};

// P[(r × order + c) × kSolvePairs + g]: the order × order normal matrices of pair g, row-
// major from 0; b[r × kSolvePairs + g]: the right-hand sides. Writes weights[r ×
// kSolvePairs + g] and returns the lanes (bit 2g + l) whose determinant is neither 0.0
// nor NaN; the weights of other lanes mean nothing. Only the first `used` pairs (1 … 4;
// other values are taken as the nearest of these) are solved (above order 8 fewer pairs
// take less time); the others are never usable.
//
// `sameLanes`: the first pair's two lanes hold the same matrix and right-hand side (one
// selection alone). With one pair above order 8 its tables are then expanded two at a time,
// one in each lane (the same bits, in about half the time).
std::uint32_t SolvePairsExactly(const lanes::Pair* P, const lanes::Pair* b, int order, lanes::Pair* weights,
                                SolveWorkspace& ws, int used = kSolvePairs, bool sameLanes = false);

// Only the solve's success test: the lanes whose determinant is neither 0.0 nor NaN.
std::uint32_t SolvablePairs(const lanes::Pair* P, int order, SolveWorkspace& ws, int used = kSolvePairs);

}  // namespace tarnix::kernels
