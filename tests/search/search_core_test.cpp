// The search's outcomes through both routes: what lands in the caller's arrays and scalars.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "search/fit_subset.h"
#include "search_run.h"

namespace tarnix {
namespace {

using testing::Cell;
using testing::Doubles;
using testing::FakeArrays;
using testing::Members;
using testing::Random;
using testing::Rows;
using testing::RunSearch;
using testing::SearchRun;
using testing::Untouched;
using testing::Vector;
using Columns = std::vector<std::vector<double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Columns RandomColumns(int n, int N, std::uint64_t seed) {
  Random r(seed);
  Columns c(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  for (auto& col : c)
    for (double& v : col) v = r.Uniform(-3, 3);
  return c;
}

// y = Σ weights[j] × columns[j] + noise × uniform(−1, 1).
std::vector<double> Mix(const Columns& c, const std::vector<double>& weights, double noise, std::uint64_t seed) {
  Random r(seed);
  std::vector<double> y(c[0].size(), 0.0);
  for (std::size_t obs = 0; obs < y.size(); ++obs) {
    for (std::size_t j = 0; j < weights.size(); ++j) y[obs] += weights[j] * c[j][obs];
    y[obs] += noise * r.Uniform(-1, 1);
  }
  return y;
}

FakeArrays Arrays(const Columns& columns, const std::vector<double>& targets, int k) {
  FakeArrays a;
  a.input = testing::Table(columns);
  *a.targets = Doubles(targets);
  *a.forecasts = Untouched(targets.size());
  *a.weights = Untouched(static_cast<std::size_t>(k) + 1);
  *a.columns = Untouched(static_cast<std::size_t>(k));
  return a;
}

Vector ColumnNumbers(const std::vector<std::int32_t>& c) {
  Vector v;
  for (std::int32_t i : c) v.push_back(Cell{Cell::kInteger, static_cast<double>(i)});
  return v;
}

// What one subset fit of `selection` gives, for comparing stored values.
struct Expected {
  double score;
  std::vector<double> weights, forecasts;
};
Expected FitOf(const Columns& columns, const std::vector<double>& targets, const std::vector<int>& selection,
               std::int32_t mode, double fraction) {
  Columns picked;
  for (int s : selection) picked.push_back(columns[static_cast<std::size_t>(s)]);
  Rows rows(picked);
  Members m;
  m.scoreMode = mode;
  SearchMembers view = m.View();
  Expected e{0, std::vector<double>(selection.size() + 1), std::vector<double>(targets.size())};
  EXPECT_EQ(FitSubset(view, rows.get(), static_cast<std::int32_t>(selection.size()),
                      static_cast<std::int32_t>(targets.size()), targets.data(), e.weights.data(), e.score,
                      e.forecasts.data(), fraction),
            1);
  return e;
}

void ExpectStored(const SearchRun& run, const Expected& e) {
  EXPECT_EQ(*run.arrays.forecasts, Doubles(e.forecasts));
  EXPECT_EQ(*run.arrays.weights, Doubles(e.weights));
}

void ExpectNothingStored(const SearchRun& run, const FakeArrays& before) {
  EXPECT_EQ(*run.arrays.forecasts, *before.forecasts);
  EXPECT_EQ(*run.arrays.weights, *before.weights);
}

class SearchCore : public ::testing::TestWithParam<SearchRoute> {};

TEST_P(SearchCore, FindsTheBestPairAndReadsTheTableOncePerRoute) {
  const Columns c = RandomColumns(5, 12, 1);
  const std::vector<double> y = Mix(c, {0, 1, 0, 0, 2}, 0.05, 2);
  const FakeArrays a = Arrays(c, y, 2);
  const SearchRun run = RunSearch(GetParam(), a, 0.0, 2, 1.0);
  const Expected best = FitOf(c, y, {1, 4}, 0, 1.0);
  EXPECT_EQ(run.rMax, best.score);
  EXPECT_GT(run.rMax, 0.99);
  EXPECT_TRUE(run.out.completed);
  EXPECT_EQ(*run.arrays.columns, ColumnNumbers({1, 4}));
  ExpectStored(run, best);
  EXPECT_EQ(run.checkpc, 0.0);
  EXPECT_TRUE(run.members.weightList.empty());
  // Ten fits: the literal route re-reads 2 × 12 elements for each, the fast one reads once.
  EXPECT_EQ(run.arrays.fetches, GetParam() == SearchRoute::kLiteral ? 10 * 2 * 12 : 5 * 12);
}

TEST_P(SearchCore, OfEqualScoresTheFirstSelectionStaysBest) {
  Columns c = RandomColumns(3, 10, 3);
  c[2] = c[0];  // column 2 fits exactly as well as column 0
  const std::vector<double> y = Mix(c, {1.5, 0, 0}, 0.3, 4);
  for (double mode : {0.0, 1.0, 3.0}) {
    SCOPED_TRACE(mode);
    const SearchRun run = RunSearch(GetParam(), Arrays(c, y, 1), mode, 1, 1.0);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0}));
    ExpectStored(run, FitOf(c, y, {0}, static_cast<std::int32_t>(mode), 1.0));
  }
}

TEST_P(SearchCore, AFailedFitNeitherDerailsNorFreezesTheSearch) {
  // Column 1 is constant: with the intercept its normal matrix is singular.
  Columns c = RandomColumns(3, 12, 5);
  c[1].assign(12, 4.0);
  {
    // Mode 0: the good column 0 stays best; the poor column 2 after the failure must not
    // take over.
    const std::vector<double> y = Mix(c, {1.0, 0, 0.05}, 0.5, 6);
    const SearchRun run = RunSearch(GetParam(), Arrays(c, y, 1), 0.0, 1, 1.0);
    const Expected best = FitOf(c, y, {0}, 0, 1.0);
    EXPECT_EQ(run.rMax, best.score);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0}));
    ExpectStored(run, best);
  }
  {
    // Mode 1: the better column 2 after the failure still wins.
    const std::vector<double> y = Mix(c, {0.05, 0, 1.0}, 0.5, 7);
    const SearchRun run = RunSearch(GetParam(), Arrays(c, y, 1), 1.0, 1, 1.0);
    const Expected best = FitOf(c, y, {2}, 1, 1.0);
    EXPECT_EQ(run.rMax, best.score);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({2}));
    ExpectStored(run, best);
  }
}

TEST_P(SearchCore, NothingFittedGivesMinusNine) {
  const Columns c = RandomColumns(4, 12, 8);
  const std::vector<double> y = Mix(c, {1, 1, 0, 0}, 0.1, 9);
  {
    // Every fit refused: 3 weights on 1.2 observations.
    const FakeArrays a = Arrays(c, y, 2);
    const SearchRun run = RunSearch(GetParam(), a, 0.0, 2, 0.1);
    EXPECT_EQ(run.rMax, -9.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0, 1}));
    EXPECT_EQ(run.checkpc, 3.5);  // the member check value, untouched
    EXPECT_TRUE(run.members.weightList.empty());
  }
  {
    // Every system singular: constant columns.
    Columns flat(3, std::vector<double>(12, 2.0));
    const FakeArrays a = Arrays(flat, y, 1);
    const SearchRun run = RunSearch(GetParam(), a, 1.0, 1, 1.0);
    EXPECT_EQ(run.rMax, -9.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0}));
    EXPECT_EQ(run.checkpc, 3.5);
  }
}

TEST_P(SearchCore, FitsThatBeatNothingLeaveTheStartingScore) {
  const Columns c = RandomColumns(4, 12, 10);
  {
    // Mode 1 with errors far above 1000000: nothing beats the starting score.
    Random r(11);
    std::vector<double> y(12);
    for (double& v : y) v = r.Uniform(-1e8, 1e8);
    const FakeArrays a = Arrays(c, y, 2);
    const SearchRun run = RunSearch(GetParam(), a, 1.0, 2, 1.0);
    EXPECT_EQ(run.rMax, 1000000.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0, 1}));
    EXPECT_EQ(run.checkpc, 0.0);
  }
  // Modes outside 0 … 4 score every fit −0.1.
  const std::vector<double> y = Mix(c, {1, 1, 0, 0}, 0.1, 12);
  for (double mode : {5.0, -1.0, kNaN, 1e12, -7.5}) {
    SCOPED_TRACE(mode);
    const FakeArrays a = Arrays(c, y, 2);
    const SearchRun run = RunSearch(GetParam(), a, mode, 2, 1.0);
    EXPECT_EQ(run.rMax, 0.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0, 1}));
    EXPECT_EQ(run.checkpc, 0.0);
  }
}

TEST_P(SearchCore, ErrorModesKeepTheirDocumentedDirection) {
  // Column 0 forecasts well, column 1 less so, column 2 badly; all targets positive.
  const Columns c = RandomColumns(3, 15, 13);
  std::vector<double> y = Mix(c, {1.0, 0.6, 0.1}, 0.2, 14);
  for (double& v : y) v += 20.0;
  const struct {
    double mode;
    int best;
  } cases[] = {{1, 0}, {3, 0}, {2, 2}, {4, 2}};
  for (const auto& m : cases) {
    SCOPED_TRACE(m.mode);
    const SearchRun run = RunSearch(GetParam(), Arrays(c, y, 1), m.mode, 1, 1.0);
    EXPECT_EQ(*run.arrays.columns, ColumnNumbers({m.best}));
    const Expected e = FitOf(c, y, {m.best}, static_cast<std::int32_t>(m.mode), 1.0);
    EXPECT_EQ(run.rMax, e.score);
    ExpectStored(run, e);
  }
}

TEST_P(SearchCore, MissingTargetsReadAsZero) {
  const Columns c = RandomColumns(4, 12, 15);
  std::vector<double> y = Mix(c, {1, 0, 1, 0}, 0.1, 16);
  for (std::size_t i = 8; i < 12; ++i) y[i] = 0.0;
  FakeArrays shortTargets = Arrays(c, y, 2);
  shortTargets.targets->resize(8);
  const SearchRun a = RunSearch(GetParam(), shortTargets, 0.0, 2, 1.0);
  const SearchRun b = RunSearch(GetParam(), Arrays(c, y, 2), 0.0, 2, 1.0);
  EXPECT_TRUE(a.out.completed);
  EXPECT_EQ(testing::Bits(a.rMax), testing::Bits(b.rMax));
  EXPECT_EQ(*a.arrays.forecasts, *b.arrays.forecasts);
  EXPECT_EQ(*a.arrays.weights, *b.arrays.weights);
  EXPECT_EQ(*a.arrays.columns, *b.arrays.columns);
}

TEST_P(SearchCore, AConversionFailurePartWayKeepsTheEarlierStores) {
  const Columns c = RandomColumns(5, 12, 17);
  const std::vector<double> y = Mix(c, {1, 0, 1, 0, 0}, 0.2, 18);
  {
    // Column 3 first enters at {0, 3}, after {0, 1} and {0, 2}.
    FakeArrays a = Arrays(c, y, 2);
    a.input[3][7] = Cell::Bad();
    const SearchRun run = RunSearch(GetParam(), a, 0.0, 2, 1.0);
    EXPECT_EQ(run.rMax, -5.0);
    EXPECT_FALSE(run.out.completed);
    ExpectStored(run, FitOf(c, y, {0, 2}, 0, 1.0));
    EXPECT_EQ(*run.arrays.columns, *a.columns);  // no column numbers
    EXPECT_EQ(run.checkpc, -1.25);              // checkpc not written
    EXPECT_EQ(run.members.checkValue, 0.0);     // the fits before the failure ran
  }
  {
    // A failure in the first selection: nothing fitted, nothing stored, members untouched.
    FakeArrays a = Arrays(c, y, 3);
    a.input[2][0] = Cell::Bad();
    const SearchRun run = RunSearch(GetParam(), a, 0.0, 3, 1.0);
    EXPECT_EQ(run.rMax, -5.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(*run.arrays.columns, *a.columns);
    EXPECT_EQ(run.members.checkValue, 3.5);
    EXPECT_EQ(run.members.weightList, (std::vector<double>{9.0, 9.0}));
  }
  {
    // A target that does not convert fails before the first fit.
    FakeArrays a = Arrays(c, y, 2);
    (*a.targets)[11] = Cell::Bad();
    const SearchRun run = RunSearch(GetParam(), a, 1.0, 2, 1.0);
    EXPECT_EQ(run.rMax, -5.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(run.members.weightList, (std::vector<double>{9.0, 9.0}));
  }
}

TEST_P(SearchCore, StoresPastShortOutputArraysAreDropped) {
  const Columns c = RandomColumns(4, 12, 19);
  const std::vector<double> y = Mix(c, {0, 1, 1, 0}, 0.1, 20);
  FakeArrays shortOutputs = Arrays(c, y, 2);
  shortOutputs.forecasts->resize(5);
  shortOutputs.weights->resize(2);
  shortOutputs.columns->resize(1);
  const SearchRun run = RunSearch(GetParam(), shortOutputs, 0.0, 2, 1.0);
  const Expected e = FitOf(c, y, {1, 2}, 0, 1.0);
  EXPECT_EQ(*run.arrays.forecasts, Doubles({e.forecasts.begin(), e.forecasts.begin() + 5}));
  EXPECT_EQ(*run.arrays.weights, Doubles({e.weights[0], e.weights[1]}));
  EXPECT_EQ(*run.arrays.columns, ColumnNumbers({1}));
  EXPECT_EQ(run.rMax, e.score);
}

TEST_P(SearchCore, SelectionSizesOutsideTheTable) {
  const Columns c = RandomColumns(3, 8, 21);
  const std::vector<double> y = Mix(c, {1, 1, 1}, 0.1, 22);
  for (std::int32_t k : {0, -3, 4}) {
    SCOPED_TRACE(k);
    const FakeArrays a = Arrays(c, y, 2);
    const SearchRun run = RunSearch(GetParam(), a, 0.0, k, 1.0);
    EXPECT_EQ(run.rMax, -5.0);
    ExpectNothingStored(run, a);
    EXPECT_EQ(*run.arrays.columns, *a.columns);
    EXPECT_EQ(run.members.weightList, (std::vector<double>{9.0, 9.0}));
    EXPECT_EQ(run.members.checkValue, 3.5);
    if (k <= 0) {
      EXPECT_EQ(run.arrays.fetches, 0);
    }
  }
  {
    // Without observations nothing is fetched, but k > n still names a missing column:
    // −5.0 before any fit, and no column numbers of columns that are not there.
    FakeArrays a = Arrays(Columns(2), {}, 3);
    const SearchRun run = RunSearch(GetParam(), a, 0.0, 3, 1.0, 0);
    EXPECT_EQ(run.rMax, -5.0);
    EXPECT_EQ(*run.arrays.columns, *a.columns);
    EXPECT_EQ(run.members.weightList, (std::vector<double>{9.0, 9.0}));
  }
  {
    // No columns at all, with observations: the first fetch fails.
    FakeArrays a = Arrays(Columns(), y, 1);
    const SearchRun run = RunSearch(GetParam(), a, 0.0, 1, 1.0, 8);
    EXPECT_EQ(run.rMax, -5.0);
  }
}

TEST_P(SearchCore, FitsEachSelectionOnTheLeadingShare) {
  // checkpc 0.75 over 8 observations: fitted on 6, scored on 8; checkpc comes back 0.0.
  const Columns c = {{0, 1, 2, 3, 4, 5, 6, 7}, {3, -1, 4, 1, -5, 9, 2, -6}};
  const std::vector<double> y = {1, 3, 5, 7, 9, 11, 100, -100};
  const SearchRun run = RunSearch(GetParam(), Arrays(c, y, 1), 3.0, 1, 0.75);
  EXPECT_EQ(*run.arrays.columns, ColumnNumbers({0}));
  ASSERT_EQ(run.arrays.weights->size(), 2u);
  EXPECT_NEAR((*run.arrays.weights)[0].value, 1.0, 1e-12);
  EXPECT_NEAR((*run.arrays.weights)[1].value, 2.0, 1e-12);
  EXPECT_NEAR(run.rMax, 202.0, 1e-9);
  EXPECT_EQ(run.checkpc, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Routes, SearchCore, ::testing::Values(SearchRoute::kLiteral, SearchRoute::kFast),
                         [](const ::testing::TestParamInfo<SearchRoute>& info) {
                           return std::string(testing::RouteName(info.param));
                         });

TEST(LiteralSearch, ReadsTargetsThatEarlierStoresChanged) {
  // The same vector passed as targets and as forecasts: after {0} stores its forecasts,
  // {1} is fitted to those forecasts, not to the original targets.
  const Columns c = RandomColumns(2, 10, 23);
  const std::vector<double> y = Mix(c, {1, 0.5}, 0.3, 24);
  FakeArrays a = Arrays(c, y, 1);
  a.forecasts = a.targets;
  const SearchRun run = RunSearch(SearchRoute::kLiteral, a, 3.0, 1, 1.0);

  const Expected first = FitOf(c, y, {0}, 3, 1.0);
  const Expected second = FitOf(c, first.forecasts, {1}, 3, 1.0);
  const bool secondBetter = second.score < first.score;
  const Expected& best = secondBetter ? second : first;
  EXPECT_EQ(run.rMax, best.score);
  EXPECT_EQ(*run.arrays.targets, Doubles(best.forecasts));
  EXPECT_EQ(*run.arrays.weights, Doubles(best.weights));
  EXPECT_EQ(*run.arrays.columns, ColumnNumbers({secondBetter ? 1 : 0}));
}

}  // namespace
}  // namespace tarnix
