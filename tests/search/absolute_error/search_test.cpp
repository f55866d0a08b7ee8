// The search by lower bounds of the error sums (modes 1 and 3, every observation fitted or
// a leading share): the walk reads off the centred sums exactly the products of the sign
// vectors with every selection's least-squares residual (with observations held out, the
// residual over all of them of the weights fitted on the leading ones), the columns it
// shows essential are ones without which no selection reaches the bar, and the searches it
// decides leave what the literal search leaves, on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "search/combination.h"
#include "search/absolute_error/search.h"
#include "search/absolute_error/tree.h"
#include "search/absolute_error/essential_columns.h"
#include "search/absolute_error/plane_columns.h"
#include "search/fit_subset.h"
#include "search/bounds/score_error_bounds.h"
#include "long_double_fit.h"
#include "same_as_literal.h"

namespace tarnix {
namespace {

using Columns = std::vector<std::vector<double>>;
using testing::Random;

struct Data {
  Columns columns;
  std::vector<double> targets;
  int k = 1;
};

// Targets on the columns in `relevant` (weights 1, −2, 1.5, …) plus uniform noise.
Data MakeData(Random& r, int n, int k, int N, const std::vector<int>& relevant, double noise) {
  Data d;
  d.k = k;
  for (int j = 0; j < n; ++j) {
    d.columns.emplace_back(static_cast<std::size_t>(N));
    for (double& v : d.columns.back()) v = r.Uniform(-1, 1);
  }
  for (int i = 0; i < N; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    double t = 2.0 + noise * r.Uniform(-1, 1);
    for (std::size_t q = 0; q < relevant.size(); ++q)
      t += d.columns[static_cast<std::size_t>(relevant[q])][s] * (q % 2 ? -2.0 : 1.0 + 0.5 * static_cast<double>(q));
    d.targets.push_back(t);
  }
  return d;
}

// The least-squares residual of a selection over every observation, the weights from its
// normal equations over the first `fitted` (all by default) in long double.
std::vector<long double> Residual(const Data& d, const std::vector<std::int32_t>& sel, std::size_t fitted = 0) {
  const std::size_t N = d.targets.size();
  const std::vector<long double> w = testing::LongDoubleWeights(d.columns, d.targets, sel, fitted ? fitted : N);
  std::vector<long double> r(N);
  for (std::size_t i = 0; i < N; ++i) {
    long double f = w[0];
    for (std::size_t p = 0; p < sel.size(); ++p) f += d.columns[static_cast<std::size_t>(sel[p])][i] * w[p + 1];
    r[i] = d.targets[i] - f;
  }
  return r;
}

// Every selection of k out of n, in visit order.
std::vector<std::vector<std::int32_t>> AllSelections(int n, int k) {
  std::vector<std::vector<std::int32_t>> all;
  std::vector<std::int32_t> cur(static_cast<std::size_t>(k));
  std::iota(cur.begin(), cur.end(), 0);
  do all.push_back(cur);
  while (NextCombination(cur, n) != 0);
  return all;
}

// The walk with margins 0 and no bar keeps every selection, with the largest of its planes'
// entries: that must be max_p s_pᵀ·r, r the selection's least-squares residual, for every
// selection size (each size takes other paths through the walk), and equal to the error sum
// of the selection whose residual gave the signs.
TEST(AbsoluteErrorSearch, WalkReadsEachPlaneAgainstEveryResidual) {
  Random r(71);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const int n = 9, N = 60;
    const Data d = MakeData(r, n, k, N, {1, 4, 6}, 0.5);
    plan::SearchTable table;
    const plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, k, table, -1, kScoreSumAbsoluteError);
    std::vector<double> root;
    bounds::CentredSums(plan, root);
    // Two planes: the signs of two selections' residuals.
    const std::vector<std::vector<std::int32_t>> sources{{1}, {0, 4, 6, 8}};
    std::vector<std::vector<double>> signs;
    absolute_error::PlaneColumns planes;
    const double* G = plan.fitGram.data();
    for (const auto& src : sources) {
      const std::vector<long double> res = Residual(d, src);
      std::vector<double> s(static_cast<std::size_t>(N));
      for (int i = 0; i < N; ++i) s[static_cast<std::size_t>(i)] = res[static_cast<std::size_t>(i)] > 0 ? 1.0 : -1.0;
      const double a0 = std::accumulate(s.begin(), s.end(), 0.0);
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < N; ++i) sum += s[static_cast<std::size_t>(i)] * d.columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        planes.columns.push_back(sum - G[j + 1] * a0 / N);
      }
      double st = 0.0;
      for (int i = 0; i < N; ++i) st += s[static_cast<std::size_t>(i)] * d.targets[static_cast<std::size_t>(i)];
      planes.target.push_back(st - G[n + 1] * a0 / N);
      planes.margin.push_back(0.0);
      ++planes.count;
      signs.push_back(s);
    }
    const double never = std::numeric_limits<double>::infinity();
    absolute_error::WalkBudget budget(1u << 20, 1u << 20, 0.0, never);
    absolute_error::TreeWalk walk(root, planes, n, k, {}, std::numeric_limits<double>::infinity(), budget);
    // Whole, and as the search hands it out: a task for each node of one or two leading
    // columns, one walker taking them all in turn. Both give the same entries.
    auto byColumns = [](const absolute_error::BoundedSelection& x, const absolute_error::BoundedSelection& y) { return x.columns < y.columns; };
    ASSERT_TRUE(walk.Walk({}));
    std::vector<absolute_error::BoundedSelection> got = walk.candidates();
    std::sort(got.begin(), got.end(), byColumns);
    walk.candidates().clear();
    for (const auto& task : absolute_error::WalkTasks(n, k)) ASSERT_TRUE(walk.Walk(task));
    std::sort(walk.candidates().begin(), walk.candidates().end(), byColumns);
    ASSERT_EQ(walk.candidates().size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(walk.candidates()[i].columns, got[i].columns);
      EXPECT_EQ(walk.candidates()[i].low, got[i].low);
    }
    const auto all = AllSelections(n, k);
    ASSERT_EQ(got.size(), all.size());
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.columns < b.columns; });
    for (std::size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(got[i].columns, all[i]);
      const std::vector<long double> res = Residual(d, all[i]);
      long double expected = -std::numeric_limits<long double>::infinity(), l1 = 0.0L;
      for (std::size_t p = 0; p < signs.size(); ++p) {
        long double dot = 0.0L;
        for (int obs = 0; obs < N; ++obs) dot += signs[p][static_cast<std::size_t>(obs)] * res[static_cast<std::size_t>(obs)];
        expected = std::max(expected, dot);
      }
      for (long double v : res) l1 += std::fabs(v);
      EXPECT_NEAR(got[i].low, static_cast<double>(expected), 1e-9 * static_cast<double>(l1)) << testing::Describe(testing::Doubles(std::vector<double>(all[i].begin(), all[i].end())));
      EXPECT_LE(got[i].low, static_cast<double>(l1) * (1 + 1e-12));
      if (all[i] == sources[1]) {
        EXPECT_NEAR(got[i].low, static_cast<double>(l1), 1e-9 * static_cast<double>(l1));
      }
    }
    // Essential columns: only the selections holding them are walked.
    if (k >= 2) {
      absolute_error::WalkBudget again(1u << 20, 1u << 20, 0.0, never);
      absolute_error::TreeWalk held(root, planes, n, k, {2, 5}, std::numeric_limits<double>::infinity(), again);
      ASSERT_TRUE(held.Walk({}));
      std::size_t holding = 0;
      for (const auto& sel : all)
        holding += std::count(sel.begin(), sel.end(), 2) && std::count(sel.begin(), sel.end(), 5);
      EXPECT_EQ(held.candidates().size(), holding);
      for (const auto& c : held.candidates())
        EXPECT_TRUE(std::count(c.columns.begin(), c.columns.end(), 2) && std::count(c.columns.begin(), c.columns.end(), 5));
    }
  }
}

// The computed error sum of a selection, as the subset fit computes it (weights fitted on
// the leading `fraction` of the observations).
double ExactSum(const Data& d, const std::vector<std::int32_t>& sel, double fraction = 1.0) {
  Columns picked;
  for (std::int32_t c : sel) picked.push_back(d.columns[static_cast<std::size_t>(c)]);
  testing::Rows rows(picked);
  testing::Members m;
  m.scoreMode = kScoreSumAbsoluteError;
  SearchMembers view = m.View();
  std::vector<double> weights(sel.size() + 1), forecasts(d.targets.size());
  double score = kNoScore;
  if (FitSubset(view, rows.get(), static_cast<std::int32_t>(sel.size()), static_cast<std::int32_t>(d.targets.size()),
                d.targets.data(), weights.data(), score, forecasts.data(), fraction) != 1)
    return std::numeric_limits<double>::quiet_NaN();
  return score;
}

// With the best selection's exact error sum as the bar, the columns carrying the targets
// are shown essential, and every selection without one of them does score above the bar;
// on noise none is.
TEST(AbsoluteErrorSearch, EssentialColumnsAreOnesNoSelectionNearTheBarLacks) {
  Random r(5);
  for (bool relevant : {true, false}) {
    SCOPED_TRACE(relevant);
    const int n = 10, k = 4, N = 300;
    const Data d = MakeData(r, n, k, N, relevant ? std::vector<int>{0, 3, 7} : std::vector<int>{}, 0.3);
    plan::SearchTable table;
    const plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, k, table, -1, kScoreSumAbsoluteError);
    std::vector<double> centred;
    bounds::CentredSums(plan, centred);
    const bounds::ScoreErrorBounds bounds = bounds::BoundScoreErrors(plan, centred);
    ASSERT_TRUE(bounds.proven);
    const auto all = AllSelections(n, k);
    double bar = std::numeric_limits<double>::infinity();
    for (const auto& sel : all) bar = std::min(bar, ExactSum(d, sel));
    const std::vector<std::int32_t> essential = absolute_error::EssentialColumns(plan, centred, bounds, bar);
    if (relevant) {
      EXPECT_EQ(essential, (std::vector<std::int32_t>{0, 3, 7}));
    } else {
      EXPECT_TRUE(essential.empty());
    }
    for (const auto& sel : all)
      for (std::int32_t e : essential) {
        if (!std::count(sel.begin(), sel.end(), e)) {
          EXPECT_GT(ExactSum(d, sel), bar);
        }
      }
  }
}

// With observations held out, a plane's entry read off the sums (the columns fitted on the
// leading observations, the plane over all of them, centred by the fitted means) is sᵀr for
// r the residual over every observation of the weights fitted on the leading ones, and the
// entry less its margin lies below the error sum that the subset fit computes: for every
// selection, planes from residuals of selections and from random signs, Gaussian and
// heavy-tailed data. The rounds' reduction from a kept elimination (PlaneSet::Factor,
// ReduceFactored) gives Reduce's bits.
TEST(AbsoluteErrorSearch, HeldOutPlanesReadTheResidualOverEveryObservation) {
  Random r(41);
  for (bool heavy : {false, true}) {
    SCOPED_TRACE(heavy);
    const int n = 8, k = 3, N = 200;
    const double fraction = 0.8;
    const std::size_t fitted = static_cast<std::size_t>(N * fraction);
    Data d;
    d.k = k;
    d.columns.assign(n, std::vector<double>(N));
    for (auto& c : d.columns)
      for (double& v : c) v = heavy ? r.StudentT3() : r.Normal();
    for (int i = 0; i < N; ++i) d.targets.push_back(0.5 * d.columns[2][static_cast<std::size_t>(i)] + (heavy ? r.StudentT3() : r.Normal()));
    plan::SearchTable table;
    const plan::SearchPlan plan =
        testing::FitRatioPlan(d.columns, d.targets, k, table, static_cast<std::int32_t>(fitted), kScoreSumAbsoluteError);
    ASSERT_FALSE(plan.fullGram.empty());
    std::vector<double> centred;
    bounds::CentredSums(plan, centred);
    const double inflation = bounds::HeldInflationBound(plan);
    ASSERT_GE(inflation, 1.0);
    const bounds::ScoreErrorBounds proven = bounds::BoundScoreErrors(plan, centred, inflation);
    ASSERT_TRUE(proven.proven);
    absolute_error::PlaneSet planes(plan, centred, proven);
    ASSERT_TRUE(planes.Usable());
    const auto all = AllSelections(n, k);
    std::vector<std::vector<double>> signs;
    for (int p = 0; p < 4; ++p) {
      std::vector<double> s(static_cast<std::size_t>(N));
      if (p < 2) {
        const std::vector<long double> res = Residual(d, all[static_cast<std::size_t>(r.Below(static_cast<int>(all.size())))], fitted);
        for (int i = 0; i < N; ++i) s[static_cast<std::size_t>(i)] = static_cast<double>(res[static_cast<std::size_t>(i)]);
      } else {
        for (double& v : s) v = r.Uniform(-1, 1);
      }
      planes.Add(s);
      ASSERT_EQ(planes.count(), static_cast<std::size_t>(p) + 1);
      const double margin = planes.planes().margin.back();
      EXPECT_GT(margin, 0.0);
      EXPECT_LT(margin, 1e-6 * N);
      for (const auto& sel : all) {
        const std::vector<long double> res = Residual(d, sel, fitted);
        long double dot = 0.0L, l1 = 0.0L;
        for (int i = 0; i < N; ++i) {
          const std::size_t si = static_cast<std::size_t>(i);
          dot += (s[si] > 0.0 ? 1.0L : s[si] < 0.0 ? -1.0L : 0.0L) * res[si];
          l1 += std::fabs(res[si]);
        }
        const double low = planes.Reduce(sel, planes.count() - 1);
        EXPECT_NEAR(low + margin, static_cast<double>(dot), 1e-9 * static_cast<double>(l1));
        EXPECT_LE(low, ExactSum(d, sel, fraction));
        // The rounds' route from a kept elimination gives the same bits.
        std::vector<double> factor(sel.size() * (sel.size() + 1) / 2), work;
        ASSERT_TRUE(planes.Factor(sel, factor.data(), work));
        for (std::size_t from : {std::size_t{0}, planes.count() - 1}) {
          EXPECT_EQ(testing::Bits(planes.ReduceFactored(sel, factor.data(), from, work)), testing::Bits(planes.Reduce(sel, from)));
        }
      }
    }
  }
}

// Searches large enough to share the walk between threads, on data where the essential
// columns decide (few selections left) and on noise (the walk and its rounds decide): the
// bounds decide them, and the outcome is the literal search's, bit for bit.
TEST(AbsoluteErrorSearch, DecidedSearchesGiveWhatTheLiteralSearchGives) {
  Random r(2027);
  struct Case {
    int n, k, N;
    std::vector<int> relevant;
    double noise;
  };
  const Case cases[] = {{22, 5, 80, {2, 9, 15}, 0.2}, {22, 5, 80, {}, 1.0}, {14, 3, 200, {}, 1.0},
                        {12, 6, 40, {0, 5}, 0.05}};
  for (const Case& c : cases) {
    for (double mode : {1.0, 3.0}) {
      const Data d = MakeData(r, c.n, c.k, c.N, c.relevant, c.noise);
      SCOPED_TRACE(::testing::Message() << "n=" << c.n << " k=" << c.k << " N=" << c.N << " relevant "
                                        << c.relevant.size() << " mode " << mode);
      plan::SearchTable table;
      const plan::SearchPlan plan =
          testing::FitRatioPlan(d.columns, d.targets, c.k, table, -1, static_cast<std::int32_t>(mode));
      absolute_error::AbsoluteErrorOutcome out;
      ASSERT_TRUE(absolute_error::AbsoluteErrorSearch(plan, 3, out, nullptr, threads::Sharing::Forced()));
      EXPECT_EQ(out.essential > 0, !c.relevant.empty());
      EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, c.k, mode, 1.0, {1, 3}));
    }
  }
}

// Best 12 of 16 over 200 observations of Gaussian noise, columns with a common factor, a
// quarter held out: the exact route's proven distance from the true fit (τ₁ above 10⁻³) is
// wide, but the walk of the error sums still decides, on one thread and on three that share
// it from the start, and leaves what the literal search leaves.
TEST(AbsoluteErrorSearch, DecidesLargeSelectionsWithAQuarterHeldOut) {
  Random r(81);
  const int n = 16, k = 12, N = 200, fitted = 150;
  const double fraction = 0.75;
  Data d;
  d.k = k;
  d.columns.assign(n, std::vector<double>(N));
  d.targets.resize(N);
  // The columns share a common factor (loading 0.6): independent ones now get a bound
  // below 10⁻⁶, and this test is of a large one.
  for (int i = 0; i < N; ++i) {
    const double common = r.Normal();
    for (int j = 0; j < n; ++j)
      d.columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = r.Normal() + 0.6 * common;
    d.targets[static_cast<std::size_t>(i)] = r.Normal();
  }
  for (double mode : {1.0, 3.0}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    plan::SearchTable table;
    const plan::SearchPlan plan =
        testing::FitRatioPlan(d.columns, d.targets, k, table, fitted, static_cast<std::int32_t>(mode));
    std::vector<double> centred;
    bounds::CentredSums(plan, centred);
    const bounds::ScoreErrorBounds b = bounds::BoundScoreErrors(plan, centred, bounds::HeldInflationBound(plan));
    ASSERT_TRUE(b.proven);
    // The exact route's bound is about twice τ₁: above 2.1·10⁻³, τ₁ lies above the 10⁻³
    // that the other relative terms of the bounds are held to.
    EXPECT_GT(b.exactRoute, 2.1e-3);
    for (int slots : {1, 3}) {
      absolute_error::AbsoluteErrorOutcome out;
      EXPECT_TRUE(absolute_error::AbsoluteErrorSearch(plan, slots, out, nullptr,
                                                      slots > 1 ? threads::Sharing::Forced() : threads::Sharing{}))
          << "on " << slots << " threads";
    }
    SearchCounts counts;
    EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, k, mode, fraction, {1, 3}, &counts));
    EXPECT_EQ(counts.walks.decided, 2u);  // the walk decided on one thread and on three
  }
}

// Columns and targets of Gaussian noise (seeded); the columns share a common factor with
// the given loading.
Data GaussianData(std::uint64_t seed, int n, int k, int N, double loading = 0) {
  Random r(seed);
  Data d;
  d.k = k;
  d.columns.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  d.targets.resize(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) {
    const double common = loading != 0 ? r.Normal() : 0;
    for (int j = 0; j < n; ++j)
      d.columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = r.Normal() + loading * common;
    d.targets[static_cast<std::size_t>(i)] = r.Normal();
  }
  return d;
}

// A shared walk's outcome against one thread's: the same best with the same bits, and the
// same candidates, exact scores and planes.
void ExpectSameDecisions(const absolute_error::AbsoluteErrorOutcome& many,
                         const absolute_error::AbsoluteErrorOutcome& one) {
  EXPECT_EQ(many.best, one.best);
  EXPECT_EQ(testing::Bits(many.rMax), testing::Bits(one.rMax));
  EXPECT_EQ(many.candidates, one.candidates);
  EXPECT_EQ(many.scored, one.scored);
  EXPECT_EQ(many.planes, one.planes);
}

// The rounds' exact scores made ahead by helper threads (every path shared, on two, three
// and eight threads, from the start or from some point on) change nothing: the rounds
// resolve their candidates in the same order against the same bests, so exactly the
// selections scored on one thread are scored, the same planes are added, and the best is the same selection with the same bits.
// A score taken out of its order (offered to the best before an earlier candidate's own
// plane was tried against it, say) lowers the cut for that candidate and changes the count
// of exact scores. With a quarter held out and columns sharing a common factor (which keeps
// the exact route's proven distance from the true fit wide), best 12 of 16 leaves the rounds
// 138 exact scores and best 11 of 16 265 (most in the last stretch, one after another), best
// 12 of 18 some 860 candidates (whose bounds the helpers raise too); on independent columns
// they leave a few. The first table's outcome is also the literal search's.
TEST(AbsoluteErrorSearch, RoundsScoredAheadOnHelpersDecideAsOnOneThread) {
  struct Case {
    std::uint64_t seed;
    int n, k, N, fitted;
    double loading;
  };
  const Case cases[] = {{85, 16, 12, 200, 150, 0.6}, {81, 16, 11, 200, 150, 0.7}, {81, 18, 12, 200, 150, 0.5},
                        {83, 16, 12, 200, 150, 0},   {93, 22, 5, 80, 80, 0}};
  std::uint64_t ahead = 0, scored = 0;
  for (const Case& c : cases) {
    const Data d = GaussianData(c.seed, c.n, c.k, c.N, c.loading);
    for (double mode : {1.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << "n=" << c.n << " k=" << c.k << " N=" << c.N << " fitted " << c.fitted
                                        << " loading " << c.loading << " mode " << mode);
      plan::SearchTable table;
      const plan::SearchPlan plan =
          testing::FitRatioPlan(d.columns, d.targets, c.k, table, c.fitted, static_cast<std::int32_t>(mode));
      absolute_error::AbsoluteErrorOutcome one;
      if (!absolute_error::AbsoluteErrorSearch(plan, 1, one)) continue;  // left to the windows
      EXPECT_EQ(one.scoredAhead, 0u);
      scored += one.scored;
      // Made ahead from the start, or once the calling thread has spent a little on exact
      // scores alone (wherever that falls: within a round or in the last stretch).
      for (int slots : {2, 3, 8})
        for (double alone : {0.0, 2e-4, 2e-3}) {
          SCOPED_TRACE(::testing::Message() << slots << " threads, alone " << alone << " s");
          threads::Sharing sharing = threads::Sharing::Forced();
          sharing.roundScoreSeconds = alone;
          absolute_error::AbsoluteErrorOutcome many;
          ASSERT_TRUE(absolute_error::AbsoluteErrorSearch(plan, slots, many, nullptr, sharing));
          ExpectSameDecisions(many, one);
          EXPECT_LE(many.scoredAhead, many.scored);
          ahead += many.scoredAhead;
        }
      if (c.seed == 85) {
        EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, c.k, mode, 0.75, {1, 3}));
      }
    }
  }
  // The walks decided with exact scores in the rounds, and helpers made some of them.
  EXPECT_GE(scored, 2 * (138u + 265u));
  EXPECT_GT(ahead, 0u);
}

// The walk's candidates kept flat through the rounds (their columns in one array, merged
// from every walker, their eliminations made where first needed): the candidates' bounds
// raised by the new planes on helpers from the first round (roundCandidates 0), from the
// default size on, or never (every round's on the calling thread, the walk still shared)
// give the same decisions as on one thread: the same candidates, exact scores, planes and
// best, with the same bits. Best 12 of 18 leaves the most candidates; the outcome of the smaller ones is also the literal search's.
TEST(AbsoluteErrorSearch, FlatCandidatesDecideAsOnOneThreadWhereverTheirBoundsAreRaised) {
  struct Case {
    std::uint64_t seed;
    int n, k, N, fitted;
  };
  const Case cases[] = {{81, 18, 12, 200, 150}, {93, 22, 5, 80, 80}, {95, 24, 4, 400, 400}};
  std::uint64_t decided = 0;
  for (const Case& c : cases) {
    const Data d = GaussianData(c.seed, c.n, c.k, c.N);
    for (double mode : {1.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << "n=" << c.n << " k=" << c.k << " N=" << c.N << " fitted " << c.fitted
                                        << " mode " << mode);
      plan::SearchTable table;
      const plan::SearchPlan plan =
          testing::FitRatioPlan(d.columns, d.targets, c.k, table, c.fitted, static_cast<std::int32_t>(mode));
      absolute_error::AbsoluteErrorOutcome one;
      if (!absolute_error::AbsoluteErrorSearch(plan, 1, one)) continue;  // left to the windows
      ++decided;
      EXPECT_GT(one.candidates, 0u);
      for (std::uint64_t shareFrom : {std::uint64_t{0}, threads::Sharing{}.roundCandidates, ~std::uint64_t{0}})
        for (int slots : {3, 8}) {
          SCOPED_TRACE(::testing::Message() << slots << " threads, bounds shared from " << shareFrom);
          threads::Sharing sharing = threads::Sharing::Forced();
          sharing.roundCandidates = shareFrom;
          absolute_error::AbsoluteErrorOutcome many;
          ASSERT_TRUE(absolute_error::AbsoluteErrorSearch(plan, slots, many, nullptr, sharing));
          ExpectSameDecisions(many, one);
        }
    }
    if (c.n < 18) {
      EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, c.k, 3.0, static_cast<double>(c.fitted) / c.N, {1, 3}));
    }
  }
  EXPECT_GE(decided, 4u);  // the walk and its rounds decided most of them
}

}  // namespace
}  // namespace tarnix
