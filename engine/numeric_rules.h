// Rules that the traced fit, the subset fit and every route of the search apply alike, bit
// for bit; each is defined here once.
#pragma once

namespace tarnix {

// The zero test: a value that is not a number counts as 0.0. The cofactor expansion skips
// such entries of the expanded row, a determinant or pivot of this kind is singular, and
// the fit ratio is undefined when either of its sums is one.
inline bool ZeroOrNaN(double v) { return v == 0.0 || v != v; }

// The fit ratio SSR / SST (regression over total sum of squares): defined when neither sum
// is zero or not a number and the quotient is not 1 or above (a quotient that is not a
// number passes). Writes `ratio` and returns true only when defined.
inline bool FitRatio(double ssr, double sst, double& ratio) {
  if (ZeroOrNaN(sst) || ZeroOrNaN(ssr)) return false;
  const double q = ssr / sst;
  if (q >= 1.0) return false;
  ratio = q;
  return true;
}

}  // namespace tarnix
