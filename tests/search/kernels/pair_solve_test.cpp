/*
 * Checks the paired-lane solver against the engine's own inversion, bit for bit. Each test draws
 * random matrices and right-hand sides, interleaves them into pairs of doubles, solves them with
 * SolvePairsExactly, and solves the same numbers one lane at a time through EngineSolve. The
 * returned mask must name the lanes the engine could invert, and the weights of those lanes must
 * carry the engine's bits. The tests differ in what surrounds the solve: full groups, fewer pairs,
 * one matrix in both lanes, fresh workspaces after an earlier solve, and pair counts out of range.
 * Workspaces are mostly reused between solves on purpose, so that entries left by one solve would
 * show up in the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/regression.h"
#include "engine/row_matrix.h"
#include "search/kernels/pair_solve.h"
#include "search_fixtures.h"

namespace tarnix {
namespace {

using testing::Bits;
using testing::Random;

// Any NaN matches any other NaN, whatever its sign or payload. Everything else must agree in every
// bit, so 0.0 and -0.0 count as different, which == would let through.
bool SameBits(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

// The engine's route for one lane: InvertMatrix, then weights[r] = Σ_c Q[r][c] × b[c].
int EngineSolve(const std::vector<double>& P, const std::vector<double>& b, int n, std::vector<double>& w) {
  // The engine's matrices are indexed from 1, while P is row-major from 0: with n = 3, P[5] (r =
  // 1, c = 2) goes to m[2][3].
  CRowMatrix m, q;
  AllocateMatrix(m, n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) m[r + 1][c + 1] = P[static_cast<std::size_t>(r * n + c)];
  // A zero return means the matrix could not be inverted. w is then left as the caller passed it,
  // so callers must look at the result before reading any weight.
  if (InvertMatrix(m, q) == 0) return 0;
  w.assign(static_cast<std::size_t>(n), 0.0);
  for (int r = 0; r < n; ++r) {
    // The sum starts at 0.0 and takes the columns in ascending order. Floating-point addition is
    // not associative, so another order could change the last bits and break the comparison.
    double sum = 0.0;
    for (int c = 0; c < n; ++c) sum = sum + q[r + 1][c + 1] * b[static_cast<std::size_t>(c)];
    w[static_cast<std::size_t>(r)] = sum;
  }
  return 1;
}

// Entries that exercise the expansion's skip rule and its exact singular test.
double Entry(Random& r, int style) {
  // Drawn before the style is looked at, so every entry uses up one draw here even where the style
  // ignores it. Styles 1 and 2 read it as a chance out of 20: 6 in 20 for a zero, 1 in 20 each for
  // NaN and infinity.
  const int pick = r.Below(20);
  if (style == 1 && pick < 6) return 0.0;
  if (style == 2 && pick == 0) return std::numeric_limits<double>::quiet_NaN();
  if (style == 2 && pick == 1) return std::numeric_limits<double>::infinity();
  // Small integers from -2 to 2, so that products and sums are exact and a determinant can cancel
  // to exactly zero, which random fractions would hardly ever do.
  if (style == 3) return static_cast<double>(r.Below(5) - 2);
  return r.Uniform(-10, 10);
}

TEST(SolvePairsExactly, EachLaneHasTheEnginesBits) {
  Random r(99);
  // Two lanes to a pair: lanes 2g and 2g + 1 are the two halves of pair g, and bit l of the
  // returned mask speaks for lane l.
  constexpr int kLanes = 2 * kernels::kSolvePairs;
  kernels::SolveWorkspace ws;
  int singular = 0, solved = 0;
  for (int order = 1; order <= kernels::kPairSolveMaxOrder; ++order) {
    for (int trial = 0; trial < 40; ++trial) {
      // The four entry styles take turns, and all lanes of a group share one style.
      const int style = trial % 4;
      std::vector<double> P[kLanes], b[kLanes];
      for (int l = 0; l < kLanes; ++l) {
        for (int i = 0; i < order * order; ++i) P[l].push_back(Entry(r, style));
        for (int i = 0; i < order; ++i) b[l].push_back(Entry(r, style));
        // Row 1 becomes a copy of row 0, hence the need for order > 1. In trial 3 this hits lane 4
        // (3 + 4 = 7), in trial 0 lanes 0 and 7, so singular lanes sit beside others in the same
        // group and must not disturb them.
        if ((trial + l) % 7 == 0 && order > 1)  // two equal rows: exactly singular
          for (int c = 0; c < order; ++c) P[l][static_cast<std::size_t>(order + c)] = P[l][static_cast<std::size_t>(c)];
      }
      kernels::lanes::PairBuffer bp, bb, bw;  // the heap may align less than a pair needs
      kernels::lanes::Pair* pp = bp.Resize(static_cast<std::size_t>(order * order * kernels::kSolvePairs));
      kernels::lanes::Pair* pb = bb.Resize(static_cast<std::size_t>(order * kernels::kSolvePairs));
      kernels::lanes::Pair* pw = bw.Resize(static_cast<std::size_t>(order * kernels::kSolvePairs));
      // Entry i of all the group's matrices lies together, one pair after another, at i *
      // kSolvePairs + g. With four pairs, entry 5 of pair 2 is at index 22 and holds lanes 4 and
      // 5.
      for (int g = 0; g < kernels::kSolvePairs; ++g) {
        for (int i = 0; i < order * order; ++i)
          pp[static_cast<std::size_t>(i * kernels::kSolvePairs + g)] =
              kernels::lanes::Make(P[2 * g][static_cast<std::size_t>(i)], P[2 * g + 1][static_cast<std::size_t>(i)]);
        for (int i = 0; i < order; ++i)
          pb[static_cast<std::size_t>(i * kernels::kSolvePairs + g)] =
              kernels::lanes::Make(b[2 * g][static_cast<std::size_t>(i)], b[2 * g + 1][static_cast<std::size_t>(i)]);
      }
      const std::uint32_t usable = kernels::SolvePairsExactly(pp, pb, order, pw, ws);
      // The check that yields no weights must reach the same verdict as the full solve, on the
      // same input and with the workspace that solve has just used.
      EXPECT_EQ(kernels::SolvablePairs(pp, order, ws), usable);
      for (int l = 0; l < kLanes; ++l) {
        SCOPED_TRACE(::testing::Message() << "order " << order << " trial " << trial << " lane " << l);
        std::vector<double> w;
        const int ok = EngineSolve(P[l], b[l], order, w);
        // An ASSERT, since the weights below mean something only if both sides agree on whether
        // this lane has a solution.
        ASSERT_EQ(static_cast<int>((usable >> l) & 1), ok);
        ok ? ++solved : ++singular;
        if (!ok) continue;
        for (int i = 0; i < order; ++i) {
          // Undoes the interleaving: lane 5 is read from pair 2 (5 / 2), and being odd it is the
          // second half.
          const kernels::lanes::Pair v = pw[static_cast<std::size_t>(i * kernels::kSolvePairs + l / 2)];
          const double mine = l % 2 == 0 ? kernels::lanes::Lane0(v) : kernels::lanes::Lane1(v);
          EXPECT_TRUE(SameBits(mine, w[static_cast<std::size_t>(i)])) << mine << " vs " << w[static_cast<std::size_t>(i)];
        }
      }
    }
  }
  // Guards against an empty pass: if the generator stopped yielding enough singular or enough
  // solvable lanes, the comparisons above would prove little.
  EXPECT_GT(singular, 200);
  EXPECT_GT(solved, 1500);
}

// A group of fewer pairs (an item's last): the first `used` pairs get the engine's bits,
// whatever the other pairs hold, and no other lane is reported usable.
TEST(SolvePairsExactly, FewerPairsHaveTheEnginesBits) {
  Random r(314);
  constexpr int G = kernels::kSolvePairs;
  kernels::SolveWorkspace ws;
  int solved = 0;
  for (int order = 2; order <= kernels::kPairSolveMaxOrder; ++order) {
    // A full group is left out here, as the test above covers it.
    for (int used = 1; used < G; ++used) {
      for (int trial = 0; trial < 6; ++trial) {
        const int style = trial % 4;
        kernels::lanes::PairBuffer bp, bb, bw;
        kernels::lanes::Pair* pp = bp.Resize(static_cast<std::size_t>(order * order * G));
        kernels::lanes::Pair* pb = bb.Resize(static_cast<std::size_t>(order * G));
        kernels::lanes::Pair* pw = bw.Resize(static_cast<std::size_t>(order * G));
        std::vector<double> P[2 * G], b[2 * G];
        for (int l = 0; l < 2 * G; ++l) {
          for (int i = 0; i < order * order; ++i) P[l].push_back(Entry(r, style));
          for (int i = 0; i < order; ++i) b[l].push_back(Entry(r, style));
        }
        for (int g = 0; g < G; ++g) {
          for (int i = 0; i < order * order; ++i)
            pp[static_cast<std::size_t>(i * G + g)] =
                kernels::lanes::Make(P[2 * g][static_cast<std::size_t>(i)], P[2 * g + 1][static_cast<std::size_t>(i)]);
          for (int i = 0; i < order; ++i)
            pb[static_cast<std::size_t>(i * G + g)] =
                kernels::lanes::Make(b[2 * g][static_cast<std::size_t>(i)], b[2 * g + 1][static_cast<std::size_t>(i)]);
        }
        // A full solve first, so that the workspace holds other matrices' entries.
        (void)kernels::SolvePairsExactly(pp, pb, order, pw, ws);
        // Only the matrices of the unused pairs are replaced, after the full solve. Random
        // fractions like these are practically never singular, so if the solver did take these
        // pairs in, their bits would turn up in the mask.
        for (int g = used; g < G; ++g)
          for (int i = 0; i < order * order; ++i) pp[static_cast<std::size_t>(i * G + g)] = kernels::lanes::Broadcast(r.Uniform(-5, 5));
        const std::uint32_t usable = kernels::SolvePairsExactly(pp, pb, order, pw, ws, used);
        EXPECT_EQ(kernels::SolvablePairs(pp, order, ws, used), usable);
        // With used = 1 only bits 0 and 1 may be set, with used = 3 only bits 0 to 5.
        EXPECT_EQ(usable >> (2 * used), 0u);
        // Only the lanes of the used pairs have a counterpart in P and b that still matches what
        // was solved.
        for (int l = 0; l < 2 * used; ++l) {
          SCOPED_TRACE(::testing::Message() << "order " << order << " used " << used << " trial " << trial << " lane " << l);
          std::vector<double> w;
          const int ok = EngineSolve(P[l], b[l], order, w);
          ASSERT_EQ(static_cast<int>((usable >> l) & 1), ok);
          if (!ok) continue;
          ++solved;
          for (int i = 0; i < order; ++i) {
            const kernels::lanes::Pair v = pw[static_cast<std::size_t>(i * G + l / 2)];
            const double mine = l % 2 == 0 ? kernels::lanes::Lane0(v) : kernels::lanes::Lane1(v);
            EXPECT_TRUE(SameBits(mine, w[static_cast<std::size_t>(i)])) << mine << " vs " << w[static_cast<std::size_t>(i)];
          }
        }
      }
    }
  }
  EXPECT_GT(solved, 400);
}

// One selection alone, its matrix in both lanes of the first pair (the tables that skip a
// row then go two at a time, one in each lane, above order 8): both lanes get the engine's
// bits, with zeros and NaNs and infinities that the expansion skips, integer entries and
// exactly singular matrices, whatever the other pairs and the workspace held before.
TEST(SolvePairsExactly, OneSelectionInBothLanesHasTheEnginesBits) {
  Random r(2718);
  constexpr int G = kernels::kSolvePairs;
  kernels::SolveWorkspace ws;
  int solved = 0, singular = 0;
  for (int order = 1; order <= kernels::kPairSolveMaxOrder; ++order) {
    for (int trial = 0; trial < 12; ++trial) {
      const int style = trial % 4;
      SCOPED_TRACE(::testing::Message() << "order " << order << " trial " << trial);
      std::vector<double> P, b;
      for (int i = 0; i < order * order; ++i) P.push_back(Entry(r, style));
      for (int i = 0; i < order; ++i) b.push_back(Entry(r, style));
      // The last row is made equal to the first here, rather than the second as in the first test,
      // so the cancellation involves the far end of the matrix.
      if (trial % 5 == 4 && order > 1)  // two equal rows: exactly singular
        for (int c = 0; c < order; ++c) P[static_cast<std::size_t>((order - 1) * order + c)] = P[static_cast<std::size_t>(c)];
      kernels::lanes::PairBuffer bp, bb, bw;
      kernels::lanes::Pair* pp = bp.Resize(static_cast<std::size_t>(order * order * G));
      kernels::lanes::Pair* pb = bb.Resize(static_cast<std::size_t>(order * G));
      kernels::lanes::Pair* pw = bw.Resize(static_cast<std::size_t>(order * G));
      // Every pair is filled, not just the first, so that the unused pairs hold real numbers
      // during both solves.
      for (int i = 0; i < order * order * G; ++i) pp[i] = kernels::lanes::Broadcast(r.Uniform(-5, 5));
      for (int i = 0; i < order * G; ++i) pb[i] = kernels::lanes::Broadcast(r.Uniform(-5, 5));
      (void)kernels::SolvePairsExactly(pp, pb, order, pw, ws);  // other matrices' entries in the workspace
      // Overwrites the first pair alone, at index i * G. Broadcast puts the same value in both
      // lanes, which is what the final true argument below stands for; the other pairs keep their
      // random entries.
      for (int i = 0; i < order * order; ++i) pp[static_cast<std::size_t>(i * G)] = kernels::lanes::Broadcast(P[static_cast<std::size_t>(i)]);
      for (int i = 0; i < order; ++i) pb[static_cast<std::size_t>(i * G)] = kernels::lanes::Broadcast(b[static_cast<std::size_t>(i)]);
      const std::uint32_t usable = kernels::SolvePairsExactly(pp, pb, order, pw, ws, 1, true);
      std::vector<double> w;
      const int ok = EngineSolve(P, b, order, w);
      // Both lanes hold the same matrix, so they must stand or fall together: 3 is bits 0 and 1,
      // and any other bit would belong to a pair outside the count.
      ASSERT_EQ(usable, ok ? 3u : 0u);
      ok ? ++solved : ++singular;
      if (!ok) continue;
      for (int i = 0; i < order; ++i) {
        const kernels::lanes::Pair v = pw[static_cast<std::size_t>(i * G)];
        EXPECT_TRUE(SameBits(kernels::lanes::Lane0(v), w[static_cast<std::size_t>(i)])) << i;
        EXPECT_TRUE(SameBits(kernels::lanes::Lane1(v), w[static_cast<std::size_t>(i)])) << i;
      }
    }
  }
  EXPECT_GT(solved, 100);
  EXPECT_GT(singular, 20);
}

// Every search makes its workspaces afresh, and their tables come from the block that the
// last one let go, still holding that solve's entries (lane_pair.h): a fresh workspace on
// a stale table gives the engine's bits, one selection alone and four pairs, at every
// order above the step lists and below it.
TEST(SolvePairsExactly, FreshWorkspacesOnKeptTablesHaveTheEnginesBits) {
  Random r(31337);
  constexpr int G = kernels::kSolvePairs;
  for (int order : {6, 9, 11, 12, 13}) {
    for (int trial = 0; trial < 6; ++trial) {
      const int style = trial % 4;
      // Even trials solve one selection and odd trials four pairs. Since the style also follows
      // the trial number, the single selections see styles 0 and 2 and the full groups styles 1
      // and 3.
      const bool alone = trial % 2 == 0;
      SCOPED_TRACE(::testing::Message() << "order " << order << " trial " << trial);
      kernels::lanes::PairBuffer bp, bb, bw;
      kernels::lanes::Pair* pp = bp.Resize(static_cast<std::size_t>(order * order * G));
      kernels::lanes::Pair* pb = bb.Resize(static_cast<std::size_t>(order * G));
      kernels::lanes::Pair* pw = bw.Resize(static_cast<std::size_t>(order * G));
      {  // another matrix's solve, whose table is kept when its workspace goes
        // Must go out of scope before the workspace named fresh is made, or its table could not be
        // handed on. The weights it computes are discarded; only the entries it leaves behind
        // matter.
        kernels::SolveWorkspace other;
        for (int i = 0; i < order * order * G; ++i) pp[i] = kernels::lanes::Make(r.Uniform(-7, 7), r.Uniform(-7, 7));
        for (int i = 0; i < order * G; ++i) pb[i] = kernels::lanes::Make(r.Uniform(-7, 7), r.Uniform(-7, 7));
        (void)kernels::SolvePairsExactly(pp, pb, order, pw, other, alone ? 1 : G, alone);
      }
      std::vector<double> P[2 * G], b[2 * G];
      // The number of distinct matrices drawn. When alone, only P[0] and b[0] are filled and the
      // other vectors stay empty, so they must not be indexed.
      const int lanesSolved = alone ? 1 : 2 * G;
      for (int l = 0; l < lanesSolved; ++l) {
        for (int i = 0; i < order * order; ++i) P[l].push_back(Entry(r, style));
        for (int i = 0; i < order; ++i) b[l].push_back(Entry(r, style));
      }
      // Maps a lane to the matrix it holds. When alone, both lanes lead to matrix 0, which keeps
      // the packing and the checks below away from the empty vectors.
      auto lane = [&](int l) { return alone ? 0 : l; };
      for (int i = 0; i < order * order; ++i)
        for (int g = 0; g < (alone ? 1 : G); ++g)
          pp[i * G + g] = kernels::lanes::Make(P[lane(2 * g)][static_cast<std::size_t>(i)], P[lane(2 * g + 1)][static_cast<std::size_t>(i)]);
      for (int i = 0; i < order; ++i)
        for (int g = 0; g < (alone ? 1 : G); ++g)
          pb[i * G + g] = kernels::lanes::Make(b[lane(2 * g)][static_cast<std::size_t>(i)], b[lane(2 * g + 1)][static_cast<std::size_t>(i)]);
      kernels::SolveWorkspace fresh;
      const std::uint32_t usable = kernels::SolvePairsExactly(pp, pb, order, pw, fresh, alone ? 1 : G, alone);
      // A lone selection is still checked in two lanes, both against the engine's answer for
      // matrix 0.
      for (int l = 0; l < (alone ? 2 : 2 * G); ++l) {
        std::vector<double> w;
        const int ok = EngineSolve(P[lane(l)], b[lane(l)], order, w);
        ASSERT_EQ((usable >> l) & 1u, ok ? 1u : 0u) << "lane " << l;
        if (!ok) continue;
        for (int i = 0; i < order; ++i) {
          const kernels::lanes::Pair v = pw[static_cast<std::size_t>(i * G + l / 2)];
          EXPECT_TRUE(SameBits(l % 2 == 0 ? kernels::lanes::Lane0(v) : kernels::lanes::Lane1(v), w[static_cast<std::size_t>(i)]))
              << "lane " << l << " weight " << i;
        }
      }
    }
  }
}

// A count of pairs outside 1 … 4 is taken as the nearest of them: nothing is read or
// written past the group, and the lanes reported are those of one pair or of all four.
TEST(SolvePairsExactly, PairCountsOutsideTheGroupAreTheNearest) {
  Random r(27);
  constexpr int G = kernels::kSolvePairs;
  kernels::SolveWorkspace ws;
  for (int order : {3, 8, 9, 13}) {
    SCOPED_TRACE(order);
    // A second weight buffer, bv, keeps the result for a count of 0 apart from the result for a
    // count of 1, so the two can be compared.
    kernels::lanes::PairBuffer bp, bb, bw, bv;
    kernels::lanes::Pair* pp = bp.Resize(static_cast<std::size_t>(order * order * G));
    kernels::lanes::Pair* pb = bb.Resize(static_cast<std::size_t>(order * G));
    kernels::lanes::Pair* pw = bw.Resize(static_cast<std::size_t>(order * G));
    kernels::lanes::Pair* pv = bv.Resize(static_cast<std::size_t>(order * G));
    for (int i = 0; i < order * order * G; ++i) pp[i] = kernels::lanes::Make(r.Uniform(-3, 3), r.Uniform(-3, 3));
    for (int i = 0; i < order * G; ++i) pb[i] = kernels::lanes::Make(r.Uniform(-3, 3), r.Uniform(-3, 3));
    const std::uint32_t one = kernels::SolvePairsExactly(pp, pb, order, pw, ws, 1);
    // Both lanes of the first pair are expected to be solvable, as random fractions practically
    // never make a singular matrix. The same holds for all eight lanes further down.
    EXPECT_EQ(one, 3u);
    // Counts of 0 and -2 are both raised to 1, so they must report the same two lanes as the
    // explicit count of 1.
    EXPECT_EQ(kernels::SolvePairsExactly(pp, pb, order, pv, ws, 0), one);
    EXPECT_EQ(kernels::SolvablePairs(pp, order, ws, -2), one);
    // This comparison has to come before the next solve, which writes its weights into pw again.
    for (int i = 0; i < order; ++i)
      EXPECT_EQ(testing::Bits(kernels::lanes::Lane0(pw[i * G])), testing::Bits(kernels::lanes::Lane0(pv[i * G])));
    // Counts of 9 and 5 are both lowered to 4, and four pairs make eight lanes, hence eight set
    // bits.
    EXPECT_EQ(kernels::SolvePairsExactly(pp, pb, order, pw, ws, 9), 0xFFu);
    EXPECT_EQ(kernels::SolvablePairs(pp, order, ws, 5), 0xFFu);
  }
}

}  // namespace
}  // namespace tarnix
