// The normal equations of two selections solved side by side through the exact cofactor
// inverse: each lane gets, bit for bit, the weights that the engine's LeastSquares gives
// for the same normal matrix and right-hand side (the memoised Laplace expansion along the
// first row, then weights[r] = Σ_c inverse[r][c] × b[c] added in increasing c).
#pragma once

#include "search/lane_pair.h"

namespace tarnix {

// Orders up to this one are solved here; larger ones go through the engine.
constexpr int kPairSolveMaxOrder = 8;

// P: the order × order normal matrices, row-major from 0 (P[r * order + c]); b: the
// right-hand sides. Writes weights[0 … order − 1] and returns the lanes (bit 0, bit 1)
// whose determinant is neither 0.0 nor NaN; the weights of other lanes mean nothing.
int PairSolve(const lanes::Pair* P, const lanes::Pair* b, int order, lanes::Pair* weights);

// Only the solve's success test: the lanes whose determinant is neither 0.0 nor NaN.
int PairSolvable(const lanes::Pair* P, int order);

}  // namespace tarnix
