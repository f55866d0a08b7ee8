// The expansion follows the engine's cofactor routine step for step: a sub-determinant is
// named by its set of columns (a bit mask) and by its rows (a trailing run, or inside a
// cofactor a trailing run minus the cofactor's row); each is expanded along its first row,
// columns in increasing order, an entry that is 0.0 or NaN skipped, result = (a × d) ×
// sign + result with the sign flipping after every column. Lanes differ only in values,
// so a skipped entry keeps that lane's result instead of branching.
#include "search/pair_solve.h"

#include <cstdint>

namespace tarnix {

using lanes::Pair;

namespace {

constexpr int kTableSize = 1 << kPairSolveMaxOrder;

inline int LowestBit(std::uint32_t m) { return __builtin_ctz(m); }
inline int BitCount(std::uint32_t m) { return __builtin_popcount(m); }

inline Pair Expand(const Pair* row, std::uint32_t mask, const Pair* sub) {
  Pair result = lanes::Zero();
  double sign = 1.0;
  for (std::uint32_t m = mask; m != 0; m &= m - 1) {
    const int c = LowestBit(m);
    const Pair a = row[c];
    const Pair term = (a * sub[mask ^ (std::uint32_t{1} << c)]) * lanes::Broadcast(sign);
    result = lanes::Select(lanes::ZeroOrNaNMask(a), result, term + result);
    sign = -sign;
  }
  return result;
}

// table[mask] = determinant of rows n − s … n − 1 (s = columns in mask, rows from 0).
void FillTrailing(const Pair* P, int n, Pair* table) {
  const std::uint32_t end = std::uint32_t{1} << n;
  for (std::uint32_t mask = 1; mask < end; ++mask) {
    const int s = BitCount(mask);
    const Pair* row = P + (n - s) * n;
    table[mask] = s == 1 ? row[LowestBit(mask)] : Expand(row, mask, table);
  }
}

// table[mask] for the rows n − s − 1 … n − 1 without row `skip` (from 0), sizes
// n − skip … n − 1; smaller sets lie below `skip` and come from the trailing table.
void FillSkipping(const Pair* P, int n, int skip, const Pair* trailing, Pair* table) {
  const std::uint32_t end = std::uint32_t{1} << n;
  const int low = n - skip;
  for (std::uint32_t mask = 1; mask < end; ++mask) {
    const int s = BitCount(mask);
    if (s < low || s > n - 1) continue;
    const Pair* row = P + (n - s - 1) * n;
    if (s == 1) {
      table[mask] = row[LowestBit(mask)];
    } else {
      table[mask] = Expand(row, mask, s - 1 >= low ? table : trailing);
    }
  }
}

}  // namespace

int PairSolvable(const Pair* P, int order) {
  Pair trailing[kTableSize];
  FillTrailing(P, order, trailing);
  return 3 & ~lanes::MaskBits(lanes::ZeroOrNaNMask(trailing[(std::uint32_t{1} << order) - 1]));
}

int PairSolve(const Pair* P, const Pair* b, int order, Pair* weights) {
  const int n = order;
  Pair trailing[kTableSize];
  Pair skipping[kTableSize];
  Pair inverse[kPairSolveMaxOrder * kPairSolveMaxOrder];
  FillTrailing(P, n, trailing);
  const std::uint32_t full = (std::uint32_t{1} << n) - 1;
  const Pair det = trailing[full];
  const int usable = 3 & ~lanes::MaskBits(lanes::ZeroOrNaNMask(det));
  if (usable == 0) return 0;
  if (n == 1) {
    inverse[0] = lanes::Broadcast(1.0) / det;
  } else {
    for (int i = 0; i < n; ++i) {
      const Pair* table = trailing;
      if (i > 0) {
        FillSkipping(P, n, i, trailing, skipping);
        table = skipping;
      }
      for (int j = 0; j < n; ++j) {
        const double s = (i + j) % 2 == 0 ? 1.0 : -1.0;
        inverse[j * n + i] = (lanes::Broadcast(s) / det) * table[full ^ (std::uint32_t{1} << j)];
      }
    }
  }
  for (int r = 0; r < n; ++r) {
    Pair sum = lanes::Zero();
    for (int c = 0; c < n; ++c) sum = sum + inverse[r * n + c] * b[c];
    weights[r] = sum;
  }
  return usable;
}

}  // namespace tarnix
