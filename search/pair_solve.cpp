// The expansion follows the engine's cofactor routine step for step: a sub-determinant is
// named by its set of columns (a bit mask) and by its rows (a trailing run, or inside a
// cofactor a trailing run minus the cofactor's row); each is expanded along its first row,
// columns in increasing order, an entry that is 0.0 or NaN skipped, result = (a × d) ×
// sign + result with the sign flipping after every column.
//
// Two rewrites keep every bit. (a × d) × −1 is (−a) × d: negation is exact, and a NaN
// product passes through either way unchanged. A skipped entry adds −0.0 instead, which
// leaves every result as it was (x + −0.0 = x, also for ±0.0 and NaN); so lanes differ
// only in values, and no lane branches. When no entry of either lane is skipped, the
// masking is left out.
//
// The order of the work depends only on the order of the matrix, so it is laid out once
// per order as a list of steps: each step fills one table entry from a run of terms.
#include "search/pair_solve.h"

#include <cstdint>
#include <vector>

namespace tarnix {

using lanes::Pair;

namespace {

constexpr int kMax = kPairSolveMaxOrder;
constexpr std::uint32_t kTableSize = std::uint32_t{1} << kMax;

// A term: ±P[entry] × table[sub]. Table slots [0, 2^n) hold the trailing table, slots
// [2^n, 2^(n+1)) the table of the cofactors that skip one row.
struct Term {
  std::uint16_t entry;  // r × n + c
  std::uint16_t sub;
  std::uint8_t negative;
};

struct Step {
  std::uint16_t dest;
  std::uint16_t firstTerm;
  std::uint8_t terms;  // 0: copy P[entry of firstTerm]
};

struct Program {
  std::vector<Term> terms;
  std::vector<Step> trailing;              // fills the trailing table
  std::vector<Step> skipping[kMax];        // [i]: fills the table that skips row i (i ≥ 1)
};

void AddStep(Program& p, std::vector<Step>& steps, int n, int row, std::uint32_t mask, std::uint32_t dest,
             std::uint32_t subBase) {
  Step step{static_cast<std::uint16_t>(dest), static_cast<std::uint16_t>(p.terms.size()), 0};
  if (__builtin_popcount(mask) == 1) {
    p.terms.push_back(Term{static_cast<std::uint16_t>(row * n + __builtin_ctz(mask)), 0, 0});
  } else {
    bool negative = false;
    for (std::uint32_t m = mask; m != 0; m &= m - 1) {
      const int c = __builtin_ctz(m);
      const std::uint32_t sub = mask ^ (std::uint32_t{1} << c);
      const std::uint32_t base = __builtin_popcount(sub) >= static_cast<int>(subBase >> 16) ? (subBase & 0xFFFF) : 0;
      p.terms.push_back(Term{static_cast<std::uint16_t>(row * n + c), static_cast<std::uint16_t>(base + sub),
                             static_cast<std::uint8_t>(negative)});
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
    // Sub-entries of `low` columns or more come from this table, smaller ones from the
    // trailing table (they lie wholly below the skipped row).
    const std::uint32_t subBase = (static_cast<std::uint32_t>(low) << 16) | end;
    for (int s = low; s <= n - 1; ++s)
      for (std::uint32_t mask = 1; mask < end; ++mask)
        if (__builtin_popcount(mask) == s) AddStep(p, p.skipping[skip], n, n - s - 1, mask, end + mask, subBase);
  }
  return p;
}

const Program& ProgramFor(int n) {
  static const std::vector<Program> programs = [] {
    std::vector<Program> all(kMax + 1);
    for (int n = 1; n <= kMax; ++n) all[static_cast<std::size_t>(n)] = Build(n);
    return all;
  }();
  return programs[static_cast<std::size_t>(n)];
}

struct Prepared {
  Pair signedEntry[2 * kMax * kMax];  // [2e]: a, [2e + 1]: −a
  Pair keep[kMax * kMax];             // all ones where a is neither 0.0 nor NaN
  Pair skipped[kMax * kMax];          // −0.0 where a is 0.0 or NaN, else +0.0
  bool anySkipped;
};

void Prepare(const Pair* P, int n, Prepared& e) {
  const Pair minusOne = lanes::Broadcast(-1.0);
  const Pair negativeZero = lanes::Broadcast(-0.0);
  int skippedBits = 0;
  for (int i = 0; i < n * n; ++i) {
    const Pair skip = lanes::ZeroOrNaNMask(P[i]);
    skippedBits |= lanes::MaskBits(skip);
    e.signedEntry[2 * i] = P[i];
    e.signedEntry[2 * i + 1] = minusOne * P[i];
    e.keep[i] = lanes::AllOnesWhereNot(skip);
    e.skipped[i] = lanes::KeepWhere(skip, negativeZero);
  }
  e.anySkipped = skippedBits != 0;
}

template <bool kMasked>
void Run(const std::vector<Step>& steps, const Program& p, const Prepared& e, const Pair* P, Pair* table) {
  const Term* terms = p.terms.data();
  for (const Step& step : steps) {
    const Term* t = terms + step.firstTerm;
    if (step.terms == 0) {
      table[step.dest] = P[t->entry];
      continue;
    }
    Pair result = lanes::Zero();
    for (int i = 0; i < step.terms; ++i, ++t) {
      const Pair product = e.signedEntry[2 * t->entry + t->negative] * table[t->sub];
      if constexpr (kMasked) {
        result = lanes::Or(lanes::And(product, e.keep[t->entry]), e.skipped[t->entry]) + result;
      } else {
        result = product + result;
      }
    }
    table[step.dest] = result;
  }
}

void Fill(const std::vector<Step>& steps, const Program& p, const Prepared& e, const Pair* P, Pair* table) {
  if (e.anySkipped) {
    Run<true>(steps, p, e, P, table);
  } else {
    Run<false>(steps, p, e, P, table);
  }
}

}  // namespace

int PairSolvable(const Pair* P, int order) {
  const Program& program = ProgramFor(order);
  Prepared e;
  Pair table[kTableSize];
  Prepare(P, order, e);
  Fill(program.trailing, program, e, P, table);
  return 3 & ~lanes::MaskBits(lanes::ZeroOrNaNMask(table[(std::uint32_t{1} << order) - 1]));
}

int PairSolve(const Pair* P, const Pair* b, int order, Pair* weights) {
  const int n = order;
  const Program& program = ProgramFor(n);
  Prepared e;
  Pair table[2 * kTableSize];
  Pair inverse[kMax * kMax];
  Prepare(P, n, e);
  Fill(program.trailing, program, e, P, table);
  const std::uint32_t end = std::uint32_t{1} << n;
  const std::uint32_t full = end - 1;
  const Pair det = table[full];
  const int usable = 3 & ~lanes::MaskBits(lanes::ZeroOrNaNMask(det));
  if (usable == 0) return 0;
  if (n == 1) {
    inverse[0] = lanes::Broadcast(1.0) / det;
  } else {
    const Pair plusOverDet = lanes::Broadcast(1.0) / det;
    const Pair minusOverDet = lanes::Broadcast(-1.0) / det;
    for (int i = 0; i < n; ++i) {
      const Pair* minors = table;
      if (i > 0) {
        Fill(program.skipping[i], program, e, P, table);
        minors = table + end;
      }
      for (int j = 0; j < n; ++j)
        inverse[j * n + i] = ((i + j) % 2 == 0 ? plusOverDet : minusOverDet) * minors[full ^ (std::uint32_t{1} << j)];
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
