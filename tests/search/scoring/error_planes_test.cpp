// The error planes of modes 1 and 3: the bound never exceeds the sum of absolute errors
// as the search computes it, lies close below it at the weights its signs came from, and
// the search that passes over selections on it leaves exactly what the literal search
// leaves, on data built to make the rounding matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/regression.h"
#include "search/scoring/error_planes.h"
#include "search/plan/search_plan.h"
#include "same_as_literal.h"

namespace tarnix {
namespace {

using Columns = std::vector<std::vector<double>>;
using testing::Random;

// Kinds of data: the targets follow a few columns plus noise; noise alone; small
// integers with exact ties among the scores; columns far from zero against their spread
// (the forecasts cancel); columns that are near copies of others (scores that differ by
// rounding); scales from 10⁻⁶ to 10⁶; barely more observations than weights.
enum class Shape { kRelevant, kNoise, kIntegers, kFar, kNearCopies, kScales, kTiny, kCount };

struct Data {
  Columns columns;
  std::vector<double> targets;
  int k = 1;
};

Data MakeData(Shape shape, Random& r, int n, int k, int N) {
  Data d;
  d.k = k;
  const double offset = std::pow(10.0, r.Uniform(4, 7));
  for (int j = 0; j < n; ++j) {
    std::vector<double> c(static_cast<std::size_t>(N));
    const double scale = shape == Shape::kScales ? std::pow(10.0, r.Below(13) - 6) : 1.0;
    for (double& v : c) {
      switch (shape) {
        case Shape::kIntegers: v = static_cast<double>(r.Below(4)); break;
        case Shape::kFar: v = offset + r.Uniform(-1, 1) * std::pow(10.0, r.Below(3) - 1); break;
        default: v = scale * r.Uniform(-1, 1); break;
      }
    }
    if (shape == Shape::kNearCopies && j > 0 && r.Below(2) == 0) {
      const auto& a = d.columns[static_cast<std::size_t>(r.Below(j))];
      const double tiny = std::pow(10.0, -8 - r.Below(8));
      for (int i = 0; i < N; ++i) c[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)] + tiny * r.Uniform(-1, 1);
    }
    if (shape == Shape::kIntegers && j > 0 && r.Below(4) == 0) c = d.columns[static_cast<std::size_t>(r.Below(j))];
    d.columns.push_back(c);
  }
  const double noise = std::pow(10.0, -r.Below(4));
  d.targets.resize(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    double t = shape == Shape::kFar ? offset * 0.5 : 0.0;
    if (shape != Shape::kNoise)
      for (std::size_t j = 1; j < d.columns.size(); j += 3) t += d.columns[j][s] * (j % 2 ? 1.5 : -0.75);
    t += noise * r.Uniform(-1, 1);
    d.targets[s] = shape == Shape::kIntegers ? std::round(t) : t;
  }
  return d;
}

Data RandomData(Shape shape, Random& r, double fraction) {
  const int n = 5 + r.Below(9);
  const int k = 1 + r.Below(std::min(n - 1, 4));
  int N = 12 + r.Below(60);
  if (shape == Shape::kTiny) N = static_cast<int>(std::ceil((k + 1 + r.Below(3)) / fraction));
  return MakeData(shape, r, n, k, N);
}

::testing::AssertionResult SameAsLiteral(const Data& d, double mode, double fraction, int threads,
                                         SearchCounts* counts = nullptr, bool trees = true) {
  return testing::SameAsLiteral(d.columns, d.targets, d.k, mode, fraction, {threads}, counts, trees);
}

// Every shape, both modes, both fractions, one thread and several, with the tree routes and
// by the windows alone (the walk of the error sums decides most of these small searches):
// the same stores and scalars, and the planes did pass over selections (else this would
// test nothing).
TEST(ErrorPlanes, SearchGivesWhatTheLiteralSearchGives) {
  Random r(4242);
  for (int shape = 0; shape < static_cast<int>(Shape::kCount); ++shape) {
    SearchCounts counts;
    for (double fraction : {1.0, 0.8}) {
      for (int trial = 0; trial < 12; ++trial) {
        Random inner(r.Next());
        const Data d = RandomData(static_cast<Shape>(shape), inner, fraction);
        for (double mode : {1.0, 3.0}) {
          for (int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " fraction " << fraction << " trial " << trial
                                              << " mode " << mode << " threads " << threads << " n="
                                              << d.columns.size() << " k=" << d.k << " N=" << d.targets.size());
            ASSERT_TRUE(SameAsLiteral(d, mode, fraction, threads, &counts));
            ASSERT_TRUE(SameAsLiteral(d, mode, fraction, threads, &counts, false)) << "by the windows alone";
          }
        }
      }
    }
    EXPECT_GT(counts.planes.pruned, 0u) << "shape " << shape;
  }
}

// Tables whose columns lie near 10⁻⁴⁰ … 10⁻¹²⁰ beside columns near 1, with near copies: some
// selections solve to weights that overflow, and their forecasts, and in mode 3 their
// scores, are NaN. A NaN score wins, and so does the selection after it whatever it scores,
// so the best can rise within a window: selections passed over on a bound against the
// window's starting best would then be missed (mode 1 scores a NaN sum 0.0, never NaN).
TEST(ErrorPlanes, NaNScoresGiveWhatTheLiteralSearchGives) {
  Random r(99);
  int nanBest = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = 4 + r.Below(5), k = 1 + r.Below(3), N = k + 2 + r.Below(10);
    Data d;
    d.k = k;
    const double tiny = std::pow(10.0, -(40 + r.Below(80)));
    for (int j = 0; j < n; ++j) {
      const double scale = r.Below(2) ? tiny : 1.0;
      std::vector<double> c(static_cast<std::size_t>(N));
      for (double& v : c) v = r.Below(3) == 0 ? 0.0 : scale * r.Uniform(-1, 1);
      if (j > 0 && r.Below(3) == 0)
        for (int i = 0; i < N; ++i)
          c[static_cast<std::size_t>(i)] = d.columns.back()[static_cast<std::size_t>(i)] * (1 + 1e-15 * r.Uniform(-1, 1));
      d.columns.push_back(c);
    }
    for (int i = 0; i < N; ++i) d.targets.push_back(r.Uniform(-1, 1));
    for (double mode : {1.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " mode " << mode << " n=" << n << " k=" << k << " N=" << N);
      ASSERT_TRUE(SameAsLiteral(d, mode, 1.0, 1));
    }
    nanBest += std::isnan(testing::RunSearch(SearchRoute::kLiteral, [&] {
                            testing::FakeArrays a;
                            a.input = testing::Table(d.columns);
                            *a.targets = testing::Doubles(d.targets);
                            return a;
                          }(), 3.0, k, 1.0).rMax);
  }
  EXPECT_GT(nanBest, 0) << "no search ended on a NaN score: the data no longer test what they should";
}

// A plan of mode 3 over the table, and the computed sum of absolute errors of a selection's
// weights as the subset fit forms it.
struct Bounded {
  plan::SearchTable table;
  plan::SearchPlan plan;
  Bounded(const Data& d, std::int32_t mode) {
    table.columns = static_cast<std::int32_t>(d.columns.size());
    table.observations = static_cast<std::int32_t>(d.targets.size());
    table.columnFailed.assign(d.columns.size(), 0);
    table.targets = d.targets;
    for (std::size_t obs = 0; obs < d.targets.size(); ++obs)
      for (const auto& c : d.columns) table.values.push_back(c[obs]);
    plan.n = table.columns;
    plan.N = table.observations;
    plan.k = d.k;
    plan.mode = mode;
    plan::BuildPlan(plan, table);
  }
  double Sum(const std::vector<std::size_t>& index, const std::vector<double>& w) const {
    const int k = plan.k;
    std::vector<double> x(static_cast<std::size_t>(k));
    double sae = 0.0;
    for (std::int32_t obs = 0; obs < plan.N; ++obs) {
      for (int p = 0; p < k; ++p)
        x[static_cast<std::size_t>(p)] = table.values[static_cast<std::size_t>(obs) * static_cast<std::size_t>(plan.n) + index[static_cast<std::size_t>(p) + 1] - 1];
      double f = 0.0;
      LinearForecast(x.data(), k, w.data(), f);
      sae = std::fabs(f - table.targets[static_cast<std::size_t>(obs)]) + sae;
    }
    return sae;
  }
};

// A selection of k distinct columns (Gram indices, 0 first for the constant) and weights
// near the ones that fit the targets, or anywhere in a wide range.
void RandomLane(Random& r, const Bounded& b, std::vector<std::size_t>& index, std::vector<double>& w, bool wide) {
  const int n = b.plan.n, k = b.plan.k;
  std::vector<std::size_t> all(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) all[static_cast<std::size_t>(j)] = static_cast<std::size_t>(j) + 1;
  for (int j = 0; j < k; ++j) std::swap(all[static_cast<std::size_t>(j)], all[static_cast<std::size_t>(j + r.Below(n - j))]);
  index.assign(1, 0);
  index.insert(index.end(), all.begin(), all.begin() + k);
  w.assign(static_cast<std::size_t>(k) + 1, 0.0);
  for (int p = 1; p <= k; ++p) {
    const double spread = b.plan.columnAbsSum[index[static_cast<std::size_t>(p)] - 1] / b.plan.N + 1e-300;
    w[static_cast<std::size_t>(p)] = (wide ? r.Uniform(-100, 100) : r.Uniform(-2, 2)) / spread;
  }
  w[0] = b.plan.targetAbsSum / b.plan.N * r.Uniform(-1, 1);
}

TEST(ErrorPlanes, BoundNeverExceedsTheComputedSum) {
  Random r(77);
  int tight = 0, tightChecked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const Shape shape = static_cast<Shape>(r.Below(static_cast<int>(Shape::kCount)));
    Data d = RandomData(shape, r, 1.0);
    Bounded b(d, r.Below(2) == 0 ? 1 : 3);
    ASSERT_TRUE(b.plan.partialExit);
    scoring::ErrorPlanes planes;
    std::vector<std::size_t> index;
    std::vector<double> w;
    for (int plane = 0; plane < 4; ++plane) {
      RandomLane(r, b, index, w, plane == 3);
      planes.Add(b.plan, index.data(), w.data(), 1);
      // At the weights of the plane just formed: on the sum, up to rounding.
      const double own = planes.LowerBound(b.plan, index.data(), w.data(), 1);
      const double sum = b.Sum(index, w);
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " shape " << static_cast<int>(shape) << " plane " << plane);
      ASSERT_LE(own, sum);
      if (shape == Shape::kRelevant || shape == Shape::kNoise) {
        ++tightChecked;
        tight += own >= sum * (1 - 1e-9);
      }
    }
    // Elsewhere: below the sum, whichever plane is best.
    for (int lane = 0; lane < 20; ++lane) {
      RandomLane(r, b, index, w, lane % 5 == 4);
      const double bound = planes.LowerBound(b.plan, index.data(), w.data(), 1);
      const double sum = b.Sum(index, w);
      ASSERT_LE(bound, sum) << "trial " << trial << " lane " << lane;
      // What Prunes concludes agrees with the bound (mode 1 divides by N).
      const double score = b.plan.mode == kScoreMeanAbsoluteError ? sum / b.plan.N : sum;
      EXPECT_FALSE(planes.Prunes(b.plan, index.data(), w.data(), 1, std::nextafter(score, HUGE_VAL)));
    }
  }
  // Well-scaled data: the bound at a plane's own weights is the sum to about 1e-9.
  EXPECT_EQ(tight, tightChecked);
}

// Prunes: only against a best the score cannot beat; a tie is not a win; NaN and ±inf
// bests, and weights whose forecasts could overflow, prove nothing.
TEST(ErrorPlanes, PrunesOnlyWhereTheScoreCannotWin) {
  Random r(5);
  Data d = MakeData(Shape::kRelevant, r, 6, 2, 40);
  Bounded b(d, 3);
  scoring::ErrorPlanes planes;
  std::vector<std::size_t> index{0, 2, 5};
  std::vector<double> w{0.3, 1.2, -0.4};
  EXPECT_FALSE(planes.Prunes(b.plan, index.data(), w.data(), 1, 1e-9)) << "no planes yet";
  planes.Add(b.plan, index.data(), w.data(), 1);
  const double sum = b.Sum(index, w);
  const double bound = planes.LowerBound(b.plan, index.data(), w.data(), 1);
  ASSERT_GT(bound, 0.0);
  EXPECT_TRUE(planes.Prunes(b.plan, index.data(), w.data(), 1, bound));
  EXPECT_TRUE(planes.Prunes(b.plan, index.data(), w.data(), 1, 0.5 * sum));
  EXPECT_FALSE(planes.Prunes(b.plan, index.data(), w.data(), 1, std::nextafter(sum, HUGE_VAL)));
  EXPECT_FALSE(planes.Prunes(b.plan, index.data(), w.data(), 1, HUGE_VAL));
  EXPECT_FALSE(planes.Prunes(b.plan, index.data(), w.data(), 1, std::nan("")));
  std::vector<double> huge{0.3, 1e308, -1e308};
  EXPECT_FALSE(planes.Prunes(b.plan, index.data(), huge.data(), 1, 1.0));
  // Mode 1 compares the sum ÷ N.
  Bounded mean(d, 1);
  scoring::ErrorPlanes meanPlanes;
  meanPlanes.Add(mean.plan, index.data(), w.data(), 1);
  EXPECT_TRUE(meanPlanes.Prunes(mean.plan, index.data(), w.data(), 1, 0.5 * sum / 40));
  EXPECT_FALSE(meanPlanes.Prunes(mean.plan, index.data(), w.data(), 1, 0.5 * sum));
}

}  // namespace
}  // namespace tarnix
