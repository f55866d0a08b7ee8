// With observations held out of the fit: the bound of every selection without a column
// (search/superset/held_essential.h) against each selection's true score, the bounds of one
// selection's score from any weights (Walker::HeldRoots), and the fit-ratio searches that
// keep to the columns shown essential against the literal search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "search/superset/held_essential.h"
#include "search/scoring/pair_scoring.h"
#include "search/bounds/score_error_bounds.h"
#include "search/plan/search_plan.h"
#include "search/superset/search.h"
#include "search/superset/tree.h"
#include "search/superset/walker.h"
#include "long_double_fit.h"
#include "same_as_literal.h"

namespace tarnix {
namespace {

using Columns = std::vector<std::vector<double>>;

struct Data {
  Columns columns;
  std::vector<double> targets;
};

// Like: the held-out observations are drawn as the fitted ones. Far: they lie far out on
// every other column. Shifted: every column's held-out values are offset. Other: their
// targets follow other columns than the fitted ones. Offset: every column lies far from
// zero against its spread.
enum class Kind { kLike, kFar, kShifted, kOther, kOffset };

// n columns over N observations, of which the first `fitted` are fitted; the targets follow
// columns 1, 3 and n − 1 (weakly) plus noise.
Data Make(Kind kind, int n, int N, int fitted, testing::Random& r) {
  Data d;
  d.columns.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  d.targets.resize(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    const bool held = i >= fitted;
    for (int j = 0; j < n; ++j) {
      double v = r.Uniform(-1, 1);
      if (held && kind == Kind::kFar && j % 2 == 0) v *= 30.0;
      if (held && kind == Kind::kShifted) v += 2.0;
      if (kind == Kind::kOffset) v += 500.0;
      d.columns[static_cast<std::size_t>(j)][s] = v;
    }
    const auto x = [&](int j) { return d.columns[static_cast<std::size_t>(j)][s]; };
    d.targets[s] = held && kind == Kind::kOther ? 1.0 + 2.0 * x(0) - x(2) + 0.1 * r.Uniform(-1, 1)
                                                : 3.0 + 2.0 * x(1) - 1.5 * x(3) + 0.3 * x(n - 1) + 0.1 * r.Uniform(-1, 1);
  }
  return d;
}

// SST × the true score of a selection: weights fitted on the first `fitted` observations by
// the normal equations in long double, Σ (f − mean)² over all observations.
long double TrueExplained(const Data& d, const std::vector<int>& sel, int fitted,
                          std::vector<long double>* weights = nullptr) {
  const std::size_t N = d.targets.size();
  const std::vector<long double> w =
      testing::LongDoubleWeights(d.columns, d.targets, sel, static_cast<std::size_t>(fitted));
  if (weights) weights->assign(w.begin() + 1, w.end());
  long double mean = 0.0L;
  for (double t : d.targets) mean += t;
  mean /= static_cast<long double>(N);
  long double explained = 0.0L;
  for (std::size_t i = 0; i < N; ++i) {
    long double f = w[0];
    for (std::size_t p = 0; p < sel.size(); ++p) f += w[p + 1] * d.columns[static_cast<std::size_t>(sel[p])][i];
    explained += (f - mean) * (f - mean);
  }
  return explained;
}

TEST(HeldEssential, BoundsEverySelectionWithoutTheColumn) {
  struct Case {
    Kind kind;
    int N;
    double fraction;
  };
  const Case cases[] = {{Kind::kLike, 200, 0.8}, {Kind::kLike, 40, 0.5}, {Kind::kFar, 200, 0.75},
                        {Kind::kShifted, 120, 0.8}, {Kind::kOther, 200, 0.8}, {Kind::kOffset, 200, 0.8}};
  const int n = 7;
  testing::Random r(41);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " N=" << c.N);
    const int fitted = static_cast<int>(c.N * c.fraction);
    const Data d = Make(c.kind, n, c.N, fitted, r);
    plan::SearchTable table;
    plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, 3, table, fitted);
    double T2 = 0.0;
    for (double t : d.targets) T2 += t * t;
    std::vector<std::int32_t> columns(n);
    for (int j = 0; j < n; ++j) columns[static_cast<std::size_t>(j)] = j;
    const double inflation = bounds::HeldInflationBound(plan);
    ASSERT_GE(inflation, 1.0);
    std::vector<double> roots;
    superset::HeldLackingRoots(plan, std::sqrt(T2) * 1.001, inflation, columns, HUGE_VAL, roots);
    ASSERT_EQ(roots.size(), columns.size());
    for (int e = 0; e < n; ++e) {
      SCOPED_TRACE(::testing::Message() << "without column " << e);
      const double root = roots[static_cast<std::size_t>(e)];
      if (c.kind == Kind::kLike) {
        EXPECT_TRUE(std::isfinite(root));  // at 20 fitted observations through λ = 2c
      }
      long double widest = 0.0L;
      for (unsigned mask = 1; mask < (1u << n); ++mask) {
        if (mask & (1u << e)) continue;
        std::vector<int> sel;
        for (int j = 0; j < n; ++j)
          if (mask & (1u << j)) sel.push_back(j);
        const long double truth = std::sqrt(TrueExplained(d, sel, fitted));
        EXPECT_LE(truth, static_cast<long double>(root)) << "selection mask " << mask;
        if (mask == ((1u << n) - 1) - (1u << e)) widest = truth;
      }
      // Where the held-out observations are like the fitted ones and there are enough of
      // them, the bound lies close to what the widest selection without the column reaches.
      if (c.kind == Kind::kLike && c.N >= 200) {
        EXPECT_LE(root, widest * 1.01L);
      }
    }
  }
}

// Any weights give sound bounds of a selection's true score, and weights near the true ones
// tight bounds: the true weights moved by shares from 10⁻¹² to 10⁻¹, against the long-double
// score, on data whose held-out rows are like the fitted ones, lie far out, or are shifted.
TEST(HeldEssential, LeafBoundsHoldFromAnyWeights) {
  testing::Random r(99);
  for (Kind kind : {Kind::kLike, Kind::kFar, Kind::kShifted}) {
    const int n = 8, k = 3, N = 300, fitted = 240;
    const Data d = Make(kind, n, N, fitted, r);
    plan::SearchTable table;
    plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, k, table, fitted);
    superset::Tree tree(plan, 56);
    ASSERT_TRUE(tree.Prepare());
    std::vector<scoring::PairScratch> scratch(1);
    superset::Walker walker(tree, scratch[0]);
    for (const std::vector<int>& sel : {std::vector<int>{1, 3, 7}, std::vector<int>{0, 2, 5}, std::vector<int>{1, 4, 6}}) {
      std::vector<long double> best;
      const long double truth = std::sqrt(TrueExplained(d, sel, fitted, &best));
      // The computed residual: the selection's columns eliminated from the centred sums.
      std::vector<double> S = tree.root();
      std::size_t m = static_cast<std::size_t>(n) + 1;
      std::vector<int> left(sel);
      while (!left.empty()) {
        std::vector<double> next;
        superset::Tree::Eliminate(S, m, static_cast<std::size_t>(left.back()), next);
        S.swap(next);
        --m;
        left.pop_back();
      }
      const double rss = S[m * m - 1];
      const std::vector<std::int32_t> cols(sel.begin(), sel.end());
      for (double share : {0.0, 1e-12, 1e-6, 1e-3, 1e-1}) {
        SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << " selection " << sel[0] << sel[1]
                                          << sel[2] << " share " << share);
        std::vector<double> b(best.size());
        for (std::size_t i = 0; i < b.size(); ++i)
          b[i] = static_cast<double>(best[i]) * (1.0 + share * (i % 2 ? 1.0 : -0.7));
        superset::Walker::Roots roots;
        ASSERT_TRUE(walker.HeldRoots(cols.data(), cols.size(), b.data(), rss, 1.0, roots));
        EXPECT_GE(static_cast<long double>(roots.high), truth);
        EXPECT_LE(static_cast<long double>(roots.low), truth);
        if (share <= 1e-12) {
          EXPECT_LT(roots.high - roots.low, 1e-8 * static_cast<double>(truth));
        }
      }
    }
  }
}

// A column whose estimate does not come below `useful` gets no bound.
TEST(HeldEssential, NoBoundWhereItCannotHelp) {
  testing::Random r(7);
  const Data d = Make(Kind::kLike, 6, 100, 80, r);
  plan::SearchTable table;
  plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, 2, table, 80);
  std::vector<double> roots;
  const double inflation = bounds::HeldInflationBound(plan);
  superset::HeldLackingRoots(plan, 1e6, inflation, {0, 1, 3}, 0.0, roots);
  for (double root : roots) EXPECT_EQ(root, HUGE_VAL);
  superset::HeldLackingRoots(plan, 1e6, inflation, {1}, HUGE_VAL, roots);
  EXPECT_TRUE(std::isfinite(roots[0]));
}

// Searches whose best selections hold the target's columns: the branch and bound keeps to
// the selections holding the columns it shows essential, on one thread and on three, and
// leaves what the literal search leaves. The weak column (n − 1) is essential only where
// enough observations show it; near that line the bound must still never pass over the
// best selection.
TEST(HeldEssential, SearchesKeepingToEssentialColumnsGiveWhatTheLiteralSearchGives) {
  testing::Random r(2027);
  int withEssential = 0, searches = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Kind kind = static_cast<Kind>(trial % 5);
    const int n = 6 + r.Below(10), k = 3 + r.Below(3), N = 30 + r.Below(400);
    const double fraction = r.Uniform(0.4, 0.95);
    const int fitted = static_cast<int>(N * fraction);
    if (k >= n || fitted < k + 2) continue;
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " kind " << static_cast<int>(kind) << " n=" << n
                                      << " k=" << k << " N=" << N << " fraction " << fraction);
    const Data d = Make(kind, n, N, fitted, r);
    plan::SearchTable table;
    plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, k, table, fitted);
    std::vector<scoring::PairScratch> scratch(1);
    superset::SupersetOutcome out;
    if (superset::SupersetSearch(plan, scratch, out) && out.essential > 0) ++withEssential;
    ++searches;
    EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, k, 0.0, fraction, {1, 3}));
  }
  // The like-fitted data show the target's strong columns essential in most searches.
  EXPECT_GE(withEssential, searches / 6);
  std::printf("%d of %d searches kept to essential columns\n", withEssential, searches);
}

// Best 12 of 16 over 200 observations of Gaussian noise with a quarter held out, the columns
// independent or sharing a common factor (loading 0.6, which leaves the last pivots near
// 0.7 and the exact route's proven bound above 10⁻³). Independent columns get a bound
// below 10⁻⁶ (it was 5.4·10⁻³ from the smallest eigenvalue alone) and the walk leaves one
// or two candidates; with the factor it leaves many, which are scored on one thread or on
// three that share them from the start and replayed in visit order. Either way: the same
// best selection and score to the bit, and the literal search's.
TEST(HeldEssential, WideSelectionsWithAQuarterHeldOutAreDecidedAsTheLiteralSearchDecides) {
  struct Case {
    double loading;
    bool wide;  // the bound above 10⁻³ and enough candidates for the helpers, or both small
  };
  for (const Case c : {Case{0.0, false}, Case{0.6, true}}) {
    SCOPED_TRACE(::testing::Message() << "loading " << c.loading);
    testing::Random r(81);
    const int n = 16, k = 12, N = 200, fitted = 150;
    Data d;
    d.columns.assign(n, std::vector<double>(N));
    d.targets.resize(N);
    for (int i = 0; i < N; ++i) {
      const double common = c.loading == 0.0 ? 0.0 : r.Normal();
      for (int j = 0; j < n; ++j)
        d.columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = r.Normal() + c.loading * common;
      d.targets[static_cast<std::size_t>(i)] = r.Normal();
    }
    plan::SearchTable table;
    const plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, k, table, fitted);
    std::vector<double> centred;
    bounds::CentredSums(plan, centred);
    const bounds::ScoreErrorBounds b = bounds::BoundScoreErrors(plan, centred, bounds::HeldInflationBound(plan));
    ASSERT_TRUE(b.proven);
    std::vector<scoring::PairScratch> one(1), three(3);
    superset::SupersetOutcome alone, shared;
    ASSERT_TRUE(superset::SupersetSearch(plan, one, alone));
    ASSERT_TRUE(superset::SupersetSearch(plan, three, shared, nullptr, threads::Sharing::Forced()));
    if (c.wide) {
      EXPECT_GT(b.exactRoute, 1e-3);
      EXPECT_GE(alone.candidates, 8u);  // enough for the helpers to score them
    } else {
      EXPECT_LT(b.exactRoute, 1e-6);
      EXPECT_LE(alone.candidates, 2u);
    }
    EXPECT_EQ(shared.best, alone.best);
    EXPECT_EQ(testing::Bits(shared.rMax), testing::Bits(alone.rMax));
    EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, k, 0.0, 0.75, {1, 3}));
  }
}

}  // namespace
}  // namespace tarnix
