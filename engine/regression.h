// Cofactor determinant and inverse, the least-squares solver and the linear forecast.
//
// Determinant and InvertMatrix give, bit for bit, what the recursive Laplace expansion
// along the first row gives (terms added in column order, zero and NaN entries of the
// expanded row skipped, the sign flipping after every column), but take every distinct
// sub-determinant once. Above kExactInverseMaxOrder a pivoted elimination takes over.
#pragma once

#include <cstdint>
#include <vector>

#include "row_matrix.h"

namespace tarnix {

// Orders up to this one are solved by the exact cofactor route; larger ones by a
// pivoted elimination (singular still means a zero pivot or determinant exactly 0.0).
extern const int kExactInverseMaxOrder;

// result = determinant of the square matrix (order = Count() − 1).
void Determinant(const CRowMatrix& matrix, double& result);

// Results. InvertMatrix, LeastSquares and LinearForecast are routines of the legacy design,
// which gives each a 32-bit result of 1 (done) or 0 (failed); they keep it. The engine's
// own routines say done or failed by a [[nodiscard]] bool.

// Writes the inverse into `inverse` (reallocated with (n, n)) and returns true, or returns
// false and leaves `inverse` empty when the determinant is exactly 0.0 or not a number.
// Order 1 gives 1 / a.
[[nodiscard]] bool Invert(const CRowMatrix& matrix, CRowMatrix& inverse);
// Invert with the legacy result: 1 for true, 0 for false.
int InvertMatrix(const CRowMatrix& matrix, CRowMatrix& inverse);

// Fits weights (intercept first) to the design matrix X (rows 1 … m are the inputs,
// columns 1 … N the observations; row 0 is overwritten with 1.0) and 1-based targets
// y[1 … N]. Returns 1, or 0 (weights left empty) when the normal matrix is singular.
// Exhausted memory raises std::bad_alloc (weights then empty or partly written): it is
// not a singular system.
int LeastSquares(CRowMatrix& X, const double* y, std::vector<double>& weights, int m, int N);

// LeastSquares over a row table instead of a design matrix: rows[obs][0 … m − 1] and
// targets[0 … N − 1], both from 0. The same weights, bit for bit; true where LeastSquares
// returns 1, false where it returns 0.
[[nodiscard]] bool LeastSquaresOverRows(const double* const* rows, const double* targets,
                                        std::vector<double>& weights, int m, int N);

// result = w[0] + Σ x[i] × w[i + 1], i = 0 … count − 1, rounded after every step. Returns
// 1: it cannot fail.
int LinearForecast(const double* x, const int& count, const double* w, double& result);

}  // namespace tarnix
