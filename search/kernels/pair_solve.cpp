// The expansion follows the engine's cofactor routine step for step: a sub-determinant is
// named by its set of columns (a bit mask) and by its rows (a trailing run, or inside a
// cofactor a trailing run minus the cofactor's row); each is expanded along its first row,
// columns in increasing order, an entry that is 0.0 or NaN skipped, result = (a × d) ×
// sign + result with the sign flipping after every column.
//
// Two rewrites keep every bit. (a × d) × −1 is (−a) × d: negation is exact, and a NaN
// product passes through either way unchanged. A skipped entry adds −0.0 instead, which
// leaves every result as it was (x + −0.0 = x, also for ±0.0 and NaN); so lanes differ
// only in values, and no lane branches. When no entry of any lane is skipped, the masking
// is left out.
//
// The order of the work depends only on the order of the matrix, so up to order
// kProgramMaxOrder it is laid out once per order as a list of steps: each step fills one
// table entry from a run of terms. Above it (up to kPairSolveMaxOrder) the lists would
// take megabytes, so the same entries are expanded as the masks are met: every entry from
// the same terms in the same order, only their offsets found on the way
// (docs/search/wide-solve.md).
#include "search/kernels/pair_solve.h"

#include <cstddef>

namespace tarnix::kernels {

using lanes::Pair;

namespace {

constexpr int kMax = kPairSolveMaxOrder;
constexpr int G = kSolvePairs;
// Orders solved from a laid-out list of steps; larger ones expand from the masks.
constexpr int kProgramMaxOrder = 8;

// A term: ±P[entry] × table[sub]. Table slots [0, 2^n) hold the trailing table, slots
// [2^n, 2^(n+1)) the table of the cofactors that skip one row. Kept as the element
// offsets that the inner loop adds to its bases.
struct Term {
  std::uint32_t factor;  // (4 × entry + negative) × G into the prepared entries
  std::uint32_t sub;     // sub × G into the table
  std::uint32_t entry;   // r × n + c
};

struct Step {
  std::uint16_t dest;
  std::uint16_t firstTerm;
  std::uint8_t terms;  // 0: copy P[entry of firstTerm]
};

struct Program {
  std::vector<Term> terms;
  std::vector<Step> trailing;                    // fills the trailing table
  std::vector<Step> skipping[kProgramMaxOrder];  // [i]: fills the table that skips row i (i ≥ 1)
};

// subBase: the table base (low 16 bits) for sub-entries of at least `low` columns (high
// bits); smaller ones come from the trailing table.
void AddStep(Program& p, std::vector<Step>& steps, int n, int row, std::uint32_t mask, std::uint32_t dest,
             std::uint32_t subBase) {
  Step step{static_cast<std::uint16_t>(dest), static_cast<std::uint16_t>(p.terms.size()), 0};
  if (__builtin_popcount(mask) == 1) {
    const std::uint32_t entry = static_cast<std::uint32_t>(row * n + __builtin_ctz(mask));
    p.terms.push_back(Term{4 * entry * G, 0, entry});
  } else {
    bool negative = false;
    for (std::uint32_t m = mask; m != 0; m &= m - 1) {
      const int c = __builtin_ctz(m);
      const std::uint32_t sub = mask ^ (std::uint32_t{1} << c);
      const std::uint32_t base = __builtin_popcount(sub) >= static_cast<int>(subBase >> 16) ? (subBase & 0xFFFF) : 0;
      const std::uint32_t entry = static_cast<std::uint32_t>(row * n + c);
      p.terms.push_back(Term{(4 * entry + (negative ? 1 : 0)) * G, (base + sub) * G, entry});
      ++step.terms;
      negative = !negative;
    }
  }
  steps.push_back(step);
}

Program Build(int n) {
  Program p;
  const std::uint32_t end = std::uint32_t{1} << n;
  // Size by size, so that every entry comes after the entries it expands into.
  for (int s = 1; s <= n; ++s)
    for (std::uint32_t mask = 1; mask < end; ++mask)
      if (__builtin_popcount(mask) == s) AddStep(p, p.trailing, n, n - s, mask, mask, 0);
  for (int skip = 1; skip < n; ++skip) {
    const int low = n - skip;
    const std::uint32_t subBase = (static_cast<std::uint32_t>(low) << 16) | end;
    for (int s = low; s <= n - 1; ++s)
      for (std::uint32_t mask = 1; mask < end; ++mask)
        if (__builtin_popcount(mask) == s) AddStep(p, p.skipping[skip], n, n - s - 1, mask, end + mask, subBase);
  }
  return p;
}

const Program& ProgramFor(int n) {
  static const std::vector<Program> programs = [] {
    std::vector<Program> all(kProgramMaxOrder + 1);
    for (int n = 1; n <= kProgramMaxOrder; ++n) all[static_cast<std::size_t>(n)] = Build(n);
    return all;
  }();
  return programs[static_cast<std::size_t>(n)];
}

// Per matrix entry e and pair g, at prepared[(4e + part) × G + g]: part 0 a, 1 −a,
// 2 all ones where a is neither 0.0 nor NaN, 3 −0.0 where it is (else +0.0).
bool Prepare(const Pair* P, int n, lanes::PairBuffer& prepared) {
  Pair* e = prepared.Resize(static_cast<std::size_t>(4 * n * n * G));
  const Pair minusOne = lanes::Broadcast(-1.0);
  const Pair negativeZero = lanes::Broadcast(-0.0);
  int skippedBits = 0;
  for (int i = 0; i < n * n; ++i) {
    for (int g = 0; g < G; ++g) {
      const Pair a = P[i * G + g];
      const Pair skip = lanes::ZeroOrNaNMask(a);
      skippedBits |= lanes::MaskBits(skip);
      e[(4 * i + 0) * G + g] = a;
      e[(4 * i + 1) * G + g] = minusOne * a;
      e[(4 * i + 2) * G + g] = lanes::AllOnesWhereNot(skip);
      e[(4 * i + 3) * G + g] = lanes::KeepWhere(skip, negativeZero);
    }
  }
  return skippedBits != 0;
}

template <bool kMasked>
void Run(const std::vector<Step>& steps, const Program& p, const Pair* e, const Pair* P, Pair* table) {
  const Term* terms = p.terms.data();
  for (const Step& step : steps) {
    const Term* t = terms + step.firstTerm;
    Pair* dest = table + static_cast<std::size_t>(step.dest) * G;
    if (step.terms == 0) {
      for (int g = 0; g < G; ++g) dest[g] = P[t->entry * G + static_cast<std::uint32_t>(g)];
      continue;
    }
    Pair result[G];
    for (int g = 0; g < G; ++g) result[g] = lanes::Zero();
    for (int i = 0; i < step.terms; ++i, ++t) {
      const Pair* a = e + t->factor;
      const Pair* d = table + t->sub;
      for (int g = 0; g < G; ++g) {
        const Pair product = a[g] * d[g];
        if constexpr (kMasked) {
          const Pair* keep = e + (4 * t->entry + 2) * G;
          const Pair* skipped = keep + G;
          result[g] = lanes::Or(lanes::And(product, keep[g]), skipped[g]) + result[g];
        } else {
          result[g] = product + result[g];
        }
      }
    }
    for (int g = 0; g < G; ++g) dest[g] = result[g];
  }
}

void Fill(const std::vector<Step>& steps, const Program& p, bool masked, const Pair* e, const Pair* P, Pair* table) {
  if (masked) {
    Run<true>(steps, p, e, P, table);
  } else {
    Run<false>(steps, p, e, P, table);
  }
}

// The next larger mask with as many bits.
inline std::uint32_t NextWithSameBits(std::uint32_t v) {
  const std::uint32_t t = v | (v - 1);
  return (t + 1) | (((~t & (0u - ~t)) - 1) >> (__builtin_ctz(v) + 1));
}

// E entries of `bits` columns each, expanded along `row` for the first U pairs, the sub-
// entries from `sub`: each entry from the terms of a Program step, in the same order with
// the same signs and masking. The E chains of additions are independent, so fewer pairs
// keep the adder as busy as more.
template <bool kMasked, int E, int U>
inline void ExpandEntries(const Pair* e, int n, int row, int bits, const std::uint32_t* masks, const Pair* sub,
                          Pair* own) {
  Pair result[E][U];
  std::uint32_t left[E];
  for (int i = 0; i < E; ++i) {
    left[i] = masks[i];
    for (int g = 0; g < U; ++g) result[i][g] = lanes::Zero();
  }
  std::uint32_t negative = 0;
  const std::uint32_t rowEntry = static_cast<std::uint32_t>(row * n);
  for (int t = 0; t < bits; ++t) {
#pragma GCC unroll 4
    for (int i = 0; i < E; ++i) {
      const int c = __builtin_ctz(left[i]);
      left[i] &= left[i] - 1;
      const std::uint32_t entry = rowEntry + static_cast<std::uint32_t>(c);
      const Pair* a = e + (4 * entry + negative) * G;
      const Pair* d = sub + static_cast<std::size_t>(masks[i] ^ (std::uint32_t{1} << c)) * U;
#pragma GCC unroll 4
      for (int g = 0; g < U; ++g) {
        const Pair product = a[g] * d[g];
        if constexpr (kMasked) {
          const Pair* keep = e + (4 * entry + 2) * G;
          const Pair* skipped = keep + G;
          result[i][g] = lanes::Or(lanes::And(product, keep[g]), skipped[g]) + result[i][g];
        } else {
          result[i][g] = product + result[i][g];
        }
      }
    }
    negative ^= 1;
  }
  for (int i = 0; i < E; ++i)
    for (int g = 0; g < U; ++g) own[static_cast<std::size_t>(masks[i]) * U + static_cast<std::size_t>(g)] = result[i][g];
}

// Every entry of size s (the masks of s bits below 2^n, in order), E at a time; the last
// batch repeats its last entry, which writes the same bits into the same place again.
template <bool kMasked, int E, int U>
inline void ExpandSize(const Pair* e, int n, int row, int s, const Pair* sub, Pair* own) {
  const std::uint32_t end = std::uint32_t{1} << n;
  std::uint32_t mask = (std::uint32_t{1} << s) - 1;
  while (mask < end) {
    std::uint32_t batch[E];
    int got = 0;
    for (; got < E && mask < end; ++got, mask = NextWithSameBits(mask)) batch[got] = mask;
    for (int i = got; i < E; ++i) batch[i] = batch[got - 1];
    ExpandEntries<kMasked, E, U>(e, n, row, s, batch, sub, own);
  }
}

// The trailing table (skip < 0) or the table that skips row `skip`, for the first U pairs
// (an entry's U pairs side by side: the table is 2^(n+1) × U pairs), size by size: every
// sub-entry has one column fewer, or lies in the finished trailing table, E entries of a
// size at a time (ExpandSize).
template <bool kMasked, int E, int U>
void ExpandBySizes(const Pair* e, const Pair* P, int n, int skip, Pair* table) {
  const std::uint32_t end = std::uint32_t{1} << n;
  const int low = skip < 0 ? 1 : n - skip;
  const int high = skip < 0 ? n : n - 1;
  Pair* own = skip < 0 ? table : table + static_cast<std::size_t>(end) * U;
  for (int s = low; s <= high; ++s) {
    const int row = skip < 0 ? n - s : n - s - 1;
    if (s == 1) {
      for (int c = 0; c < n; ++c)
        for (int g = 0; g < U; ++g) own[(std::size_t{1} << c) * U + static_cast<std::size_t>(g)] = P[(row * n + c) * G + g];
      continue;
    }
    ExpandSize<kMasked, E, U>(e, n, row, s, s - 1 >= low ? own : table, own);
  }
}

// Two tables that skip rows hi > lo of one matrix, side by side in the lanes of one pair
// whose two lanes hold the same matrix: lane 0 the table that skips hi, lane 1 the one that
// skips lo. At a size both tables hold, an entry's first row (n − s − 1), and with it every
// matrix entry of its terms, is the same in both; only the sub-entries differ, each lane
// reading its own table, or the trailing table at the size below its table's smallest
// (copied into that lane first). So each lane gets its table's bits, at the cost of one.
template <bool kMasked>
void ExpandSkippingPair(const Pair* e, const Pair* P, int n, int hi, int lo, const Pair* trailing, Pair* joint) {
  const std::uint32_t end = std::uint32_t{1} << n;
  const int lowHi = n - hi, lowLo = n - lo;
  auto everyMask = [&](int s, const auto& f) {
    for (std::uint32_t mask = (std::uint32_t{1} << s) - 1; mask < end; mask = NextWithSameBits(mask)) f(mask);
  };
  if (lowHi > 1) everyMask(lowHi - 1, [&](std::uint32_t m) { joint[m] = trailing[m]; });
  for (int s = lowHi; s <= n - 1; ++s) {
    const int row = n - s - 1;
    if (s == 1) {
      for (int c = 0; c < n; ++c) joint[std::size_t{1} << c] = P[(row * n + c) * G];
    } else {
      ExpandSize<kMasked, 4, 1>(e, n, row, s, joint, joint);
    }
    if (s == lowLo - 1)
      everyMask(s, [&](std::uint32_t m) { joint[m] = lanes::Make(lanes::Lane0(joint[m]), lanes::Lane1(trailing[m])); });
  }
}

// The trailing table in lane 0 and the table that skips the last row in lane 1, one matrix
// in both lanes: at size s their entries' first rows are n − s and n − s − 1, so `shifted`
// holds the prepared entries of row r in lane 0 and of row r − 1 in lane 1, and each lane
// reads its own table's sub-entries. Sizes 1 … n − 1 both; the determinant (size n, the
// trailing table's alone) from the entries as prepared. For n > 1.
template <bool kMasked>
void ExpandTrailingAndLast(const Pair* e, const Pair* shifted, const Pair* P, int n, Pair* joint) {
  const std::uint32_t end = std::uint32_t{1} << n;
  constexpr int E = 4;
  for (int s = 1; s < n; ++s) {
    const int row = n - s;
    if (s == 1) {
      for (int c = 0; c < n; ++c)
        joint[std::size_t{1} << c] = lanes::Make(lanes::Lane0(P[(row * n + c) * G]), lanes::Lane0(P[((row - 1) * n + c) * G]));
      continue;
    }
    ExpandSize<kMasked, E, 1>(shifted, n, row, s, joint, joint);
  }
  const std::uint32_t full[E] = {end - 1, end - 1, end - 1, end - 1};
  ExpandEntries<kMasked, E, 1>(e, n, 0, n, full, joint, joint);
}

template <int E, int U>
void ExpandTable(int n, int skip, bool masked, const Pair* e, const Pair* P, Pair* table) {
  if (masked) {
    ExpandBySizes<true, E, U>(e, P, n, skip, table);
  } else {
    ExpandBySizes<false, E, U>(e, P, n, skip, table);
  }
}

// The pairs of a table entry: all of them for the step lists, else the first `used`
// rounded up to 1, 2 or 4.
int TableStride(int n, int used) { return n <= kProgramMaxOrder || used > 2 ? G : used; }

// `used` as the contract reads it: 1 … 4.
int UsedPairs(int used) { return used < 1 ? 1 : used > G ? G : used; }

// Fills the trailing table (skip < 0) or the table that skips row `skip`, for at least
// the first `used` pairs, entries TableStride(n, used) pairs apart.
void FillTable(int n, int skip, int used, bool masked, const Pair* e, const Pair* P, Pair* table) {
  if (n <= kProgramMaxOrder) {
    const Program& program = ProgramFor(n);
    Fill(skip < 0 ? program.trailing : program.skipping[skip], program, masked, e, P, table);
  } else if (used == 1) {
    ExpandTable<4, 1>(n, skip, masked, e, P, table);
  } else if (used == 2) {
    ExpandTable<2, 2>(n, skip, masked, e, P, table);
  } else {
    ExpandTable<1, G>(n, skip, masked, e, P, table);
  }
}

// The lanes of the first `used` pairs whose determinant is neither 0.0 nor NaN.
std::uint32_t UsableLanes(const Pair* det, int used) {
  std::uint32_t bits = 0;
  for (int g = 0; g < used; ++g)
    bits |= static_cast<std::uint32_t>(3 & ~lanes::MaskBits(lanes::ZeroOrNaNMask(det[g]))) << (2 * g);
  return bits;
}

}  // namespace

std::uint32_t SolvablePairs(const Pair* P, int order, SolveWorkspace& ws, int used) {
  used = UsedPairs(used);
  const bool masked = Prepare(P, order, ws.prepared);
  const int stride = TableStride(order, used);
  Pair* table = ws.table.Resize(static_cast<std::size_t>(stride) << order);
  FillTable(order, -1, used, masked, ws.prepared.data(), P, table);
  return UsableLanes(table + static_cast<std::size_t>((std::uint32_t{1} << order) - 1) * stride, used);
}

std::uint32_t SolvePairsExactly(const Pair* P, const Pair* b, int order, Pair* weights, SolveWorkspace& ws,
                                int used, bool sameLanes) {
  used = UsedPairs(used);
  const int n = order;
  const bool masked = Prepare(P, n, ws.prepared);
  // The pairs formed: the table's entries hold U = stride pairs each.
  const int U = TableStride(n, used);
  Pair* table = ws.table.Resize(static_cast<std::size_t>(2 * U) << n);
  const Pair* e = ws.prepared.data();
  const std::uint32_t end = std::uint32_t{1} << n;
  const std::uint32_t full = end - 1;
  Pair* skipping = table + static_cast<std::size_t>(end) * U;
  // One matrix in both lanes above order 8: the tables go two at a time, the trailing table
  // with the one that skips the last row (then copied to both lanes of its own slots), the
  // other skipping tables in pairs below.
  const bool twoAtATime = sameLanes && used == 1 && n > kProgramMaxOrder;
  if (twoAtATime) {
    Pair* shifted = ws.shifted.Resize(static_cast<std::size_t>(4 * n * n * G));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c)
        for (int part = 0; part < 4; ++part) {
          const Pair own = e[(4 * (r * n + c) + part) * G];
          const Pair above = r > 0 ? e[(4 * ((r - 1) * n + c) + part) * G] : own;
          shifted[(4 * (r * n + c) + part) * G] = lanes::Make(lanes::Lane0(own), lanes::Lane0(above));
        }
    if (masked) {
      ExpandTrailingAndLast<true>(e, shifted, P, n, skipping);
    } else {
      ExpandTrailingAndLast<false>(e, shifted, P, n, skipping);
    }
    for (std::uint32_t m = 1; m < end; ++m) table[m] = lanes::Broadcast(lanes::Lane0(skipping[m]));
  } else {
    FillTable(n, -1, used, masked, e, P, table);
  }
  const Pair* det = table + static_cast<std::size_t>(full) * U;
  const std::uint32_t usable = UsableLanes(det, used);
  if (usable == 0) return 0;
  Pair inverse[kMax * kMax * G];
  if (n == 1) {
    for (int g = 0; g < U; ++g) inverse[g] = lanes::Broadcast(1.0) / det[g];
  } else {
    Pair plusOverDet[G], minusOverDet[G];
    for (int g = 0; g < U; ++g) {
      plusOverDet[g] = lanes::Broadcast(1.0) / det[g];
      minusOverDet[g] = lanes::Broadcast(-1.0) / det[g];
    }
    // Row i's minors are the entries of one column fewer in the table that skips row i (the
    // trailing table's for row 0); `lane` ≥ 0: that lane of a table of one pair, for both.
    auto minorsOf = [&](int i, const Pair* minors, int lane) {
      for (int j = 0; j < n; ++j) {
        const Pair* minor = minors + static_cast<std::size_t>(full ^ (std::uint32_t{1} << j)) * U;
        const Pair* sign = (i + j) % 2 == 0 ? plusOverDet : minusOverDet;
        if (lane < 0) {
          for (int g = 0; g < U; ++g) inverse[(j * n + i) * G + g] = sign[g] * minor[g];
        } else {
          const double m = lane == 0 ? lanes::Lane0(minor[0]) : lanes::Lane1(minor[0]);
          inverse[(j * n + i) * G] = sign[0] * lanes::Broadcast(m);
        }
      }
    };
    minorsOf(0, table, -1);
    if (twoAtATime) {
      // The last row's minors are in lane 1 of the slots the trailing table was made in; then
      // the tables that skip rows n − 2 and n − 3, n − 4 and n − 5, … two at a time.
      minorsOf(n - 1, skipping, 1);
      for (int hi = n - 2; hi >= 1; hi -= 2) {
        if (hi == 1) {
          FillTable(n, hi, used, masked, e, P, table);
          minorsOf(hi, skipping, -1);
          continue;
        }
        if (masked) {
          ExpandSkippingPair<true>(e, P, n, hi, hi - 1, table, skipping);
        } else {
          ExpandSkippingPair<false>(e, P, n, hi, hi - 1, table, skipping);
        }
        minorsOf(hi, skipping, 0);
        minorsOf(hi - 1, skipping, 1);
      }
    } else {
      for (int i = 1; i < n; ++i) {
        FillTable(n, i, used, masked, e, P, table);
        minorsOf(i, skipping, -1);
      }
    }
  }
  for (int r = 0; r < n; ++r) {
    Pair sum[G];
    for (int g = 0; g < U; ++g) sum[g] = lanes::Zero();
    for (int c = 0; c < n; ++c)
      for (int g = 0; g < U; ++g) sum[g] = sum[g] + inverse[(r * n + c) * G + g] * b[c * G + g];
    for (int g = 0; g < U; ++g) weights[r * G + g] = sum[g];
  }
  return usable;
}

}  // namespace tarnix::kernels
