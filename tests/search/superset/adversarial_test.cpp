// The fit-ratio search (mode 0, every observation fitted or a leading share of them) and the
// searches by error sums (modes 1 and 3) against the literal one on data built to mislead
// the bounds that pass over selections (the branch and bound over supersets, the error
// sums' planes and essential columns):
// columns far from zero against their spread, wildly different scales, near copies, small
// integers with exact ties, a classic ill-conditioned table, barely more observations than
// weights, and held-out observations unlike the fitted ones; and data whose errors are not
// uniform, on which the error sums' planes were built to hold too (Gaussian, with and
// without relevant columns, Student's t with 3 degrees of freedom, a few rows far out in
// the columns, gross errors in a few targets). On such data the exact
// route's scores can lie far from the true least-squares ones, so a selection passed over
// on a floating-point estimate could be one that the literal search keeps. TARNIX_ADVERSARIAL_TRIALS=<count> runs a longer seeded loop by hand, and
// TARNIX_ADVERSARIAL_KIND=<index> keeps it to one kind of data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/absolute_error/search.h"
#include "search/scoring/pair_scoring.h"
#include "search/plan/search_plan.h"
#include "search/superset/search.h"
#include "same_as_literal.h"

namespace tarnix {
namespace {

using Columns = std::vector<std::vector<double>>;
using testing::Random;

const auto& kLongley = testing::kLongleyRows;

struct Data {
  Columns columns;
  std::vector<double> targets;
  int k = 1;
  double fraction = 1.0;
  double mode = 0.0;
};

// The observations a fraction fits on, as the subset fit counts them.
int Fitted(const Data& d) {
  return static_cast<int>(static_cast<double>(d.targets.size()) * std::min(d.fraction, 1.0));
}

// The kinds before kCount make the seeded mix; the tailed kinds after it have a mix of
// their own.
enum class Kind {
  kOffset, kYears, kScales, kNearCopies, kIntegers, kLongley, kLongleyMixed, kJunkPair, kFarGroup, kHeldApart, kCount,
  kGaussian = kCount, kGaussianRelevant, kStudentT, kOutlierRows, kGrossTargets, kTailedEnd
};

const char* Name(Kind kind) {
  static const char* const names[] = {"offset", "years", "scales", "near copies", "integers", "Longley", "Longley mixed",
                                      "junk pair", "far group", "held apart", "Gaussian", "Gaussian relevant",
                                      "Student t3", "outlier rows", "gross targets"};
  return names[static_cast<int>(kind)];
}

bool Tailed(Kind kind) { return kind >= Kind::kGaussian && kind < Kind::kTailedEnd; }

// Columns and targets of the tailed kinds: Gaussian or t3 columns and noise; the relevant
// kind's targets follow five columns (as bench/peers' relevant sets do); outlier rows put
// a few observations of every column some hundred times as far out; gross targets add
// errors of some hundred times the noise to a few targets.
Data TailedData(Kind kind, Random& r, int n, int k, int N) {
  Data d;
  d.k = k;
  auto draw = [&] { return kind == Kind::kStudentT ? r.StudentT3() : r.Normal(); };
  d.columns.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  for (auto& c : d.columns)
    for (double& v : c) v = draw();
  if (kind == Kind::kOutlierRows)
    for (int hit = 0; hit < std::max(1, N / 40); ++hit) {
      const std::size_t i = static_cast<std::size_t>(r.Below(N));
      for (auto& c : d.columns) c[i] *= std::pow(10.0, r.Uniform(1.5, 3));
    }
  d.targets.resize(static_cast<std::size_t>(N));
  const int relevant[] = {1 % n, 4 % n, 9 % n, 17 % n, n - 2};
  const double weights[] = {1.0, -2.0, 0.5, 1.5, -0.8};
  for (int i = 0; i < N; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    double t = draw();
    if (kind == Kind::kGaussianRelevant) {
      t = 3.0 + 0.3 * t;
      for (int j = 0; j < 5; ++j) t += weights[j] * d.columns[static_cast<std::size_t>(relevant[j])][s];
    }
    if (kind == Kind::kGrossTargets && r.Below(30) == 0) t *= std::pow(10.0, r.Uniform(1.5, 3));
    d.targets[s] = t;
  }
  return d;
}

// One column of the given kind over N observations (earlier columns to copy from).
std::vector<double> MakeColumn(Kind kind, Random& r, const Columns& earlier, int N, int index) {
  std::vector<double> c(static_cast<std::size_t>(N));
  const double offset = std::pow(10.0, 5 + r.Below(3)) * r.Uniform(1, 9);
  const double scale = std::pow(10.0, r.Below(15) - 6);
  for (int i = 0; i < N; ++i) {
    double& v = c[static_cast<std::size_t>(i)];
    switch (kind) {
      case Kind::kOffset: v = offset + r.Uniform(-1, 1) * std::pow(10.0, r.Below(3)); break;
      case Kind::kYears: v = 1947 + i + (index % 3 == 0 ? 0.0 : r.Uniform(-0.01, 0.01) * index); break;
      case Kind::kScales: v = scale * r.Uniform(-1, 1) + scale * 3 * (index % 2); break;
      case Kind::kIntegers: v = static_cast<double>(r.Below(3)); break;
      default: v = r.Uniform(-1, 1); break;
    }
  }
  if (kind == Kind::kNearCopies && !earlier.empty()) {
    const auto& a = earlier[static_cast<std::size_t>(r.Below(static_cast<int>(earlier.size())))];
    const double tiny = std::pow(10.0, -4 - r.Below(11));
    for (int i = 0; i < N; ++i) c[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)] + tiny * r.Uniform(-1, 1);
  }
  if (kind == Kind::kIntegers && !earlier.empty() && r.Below(3) == 0)
    c = earlier[static_cast<std::size_t>(r.Below(static_cast<int>(earlier.size())))];  // an exact tie
  return c;
}

Data MakeData(Kind kind, Random& r, int n, int k, int N) {
  if (Tailed(kind)) return TailedData(kind, r, n, k, N);
  Data d;
  d.k = k;
  if (kind == Kind::kLongley || kind == Kind::kLongleyMixed) {
    N = 16;
    for (int j = 1; j <= 6; ++j) {
      d.columns.emplace_back();
      for (const auto& row : kLongley) d.columns.back().push_back(row[j]);
    }
    // Further candidates: sums and near copies of the series, and in the mixed kind noise.
    while (static_cast<int>(d.columns.size()) < n) {
      const auto& a = d.columns[static_cast<std::size_t>(r.Below(6))];
      const auto& b = d.columns[static_cast<std::size_t>(r.Below(6))];
      std::vector<double> c(16);
      for (int i = 0; i < 16; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        c[s] = kind == Kind::kLongleyMixed && r.Below(2) == 0 ? r.Uniform(0, 100) : a[s] + b[s] * (1 + 1e-7 * r.Uniform(-1, 1));
      }
      d.columns.push_back(c);
    }
    d.columns.resize(static_cast<std::size_t>(n));
    for (const auto& row : kLongley) d.targets.push_back(row[0]);
    if (r.Below(2) == 0)
      for (double& t : d.targets) t = std::round(t / 100);  // ties among integer targets
    return d;
  }
  for (int j = 0; j < n; ++j) d.columns.push_back(MakeColumn(kind, r, d.columns, N, j));
  if (kind == Kind::kJunkPair) {
    // Centred columns, but for a pair far from zero against its spread that differ by
    // little: every selection holding both has badly conditioned normal equations, while
    // the selections that fit best are well conditioned.
    const std::size_t a = static_cast<std::size_t>(r.Below(n)), b = static_cast<std::size_t>(r.Below(n));
    const double offset = std::pow(10.0, 1 + r.Uniform(0, 3));
    const double gap = std::pow(10.0, -1 - r.Uniform(0, 6));
    for (int i = 0; i < N; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      d.columns[a][s] += offset;
      if (b != a) d.columns[b][s] = d.columns[a][s] + gap * r.Uniform(-1, 1);
    }
  }
  if (kind == Kind::kHeldApart) {
    // The last quarter of the observations lies far out on a few columns and the targets
    // there follow other columns than on the rest: held out of a fit, those observations
    // send some selections' forecasts far from the mean while others stay close.
    d.targets.assign(static_cast<std::size_t>(N), 0.0);
    const int from = N - std::max(1, N / 4);
    const double far = std::pow(10.0, r.Uniform(0, 3));
    for (int i = 0; i < N; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      const bool held = i >= from;
      if (held)
        for (std::size_t j = 0; j < d.columns.size(); j += 3) d.columns[j][s] *= far;
      double t = 0.1 * r.Uniform(-1, 1);
      for (std::size_t j = 0; j < d.columns.size(); ++j)
        if (j % 2 == (held ? 1u : 0u)) t += d.columns[j][s] * (j % 4 < 2 ? 1.0 : -0.7);
      d.targets[s] = t;
    }
    return d;
  }
  if (kind == Kind::kFarGroup) {
    // A few columns far from zero against their spread (the rest centred), all of them
    // in the targets: the selections made of the far columns have badly conditioned normal
    // equations, the others are well conditioned.
    const double offset = std::pow(10.0, 1 + r.Uniform(0, 1.5));
    for (int j = 0; j < n; j += 2)
      for (double& v : d.columns[static_cast<std::size_t>(j)]) v += offset;
    d.targets.assign(static_cast<std::size_t>(N), 0.0);
    std::vector<double> weight(static_cast<std::size_t>(n));
    for (double& w : weight) w = r.Uniform(-1, 1);
    const double noise = r.Uniform(0.05, 1);
    for (int i = 0; i < N; ++i) {
      double t = noise * r.Uniform(-1, 1);
      for (std::size_t j = 0; j < weight.size(); ++j) t += weight[j] * d.columns[j][static_cast<std::size_t>(i)];
      d.targets[static_cast<std::size_t>(i)] = t;
    }
    return d;
  }
  d.targets.resize(static_cast<std::size_t>(N));
  const double noise = std::pow(10.0, -r.Below(10));
  for (int i = 0; i < N; ++i) {
    double t = 0;
    for (std::size_t j = 0; j < d.columns.size(); ++j)
      if (j % 3 == 1) t += d.columns[j][static_cast<std::size_t>(i)] * (j % 2 ? 1.0 : -0.5);
    t += noise * r.Uniform(-1, 1) * (kind == Kind::kOffset ? 100.0 : 1.0);
    if (kind == Kind::kIntegers) t = std::round(t);
    d.targets[static_cast<std::size_t>(i)] = t;
  }
  return d;
}

// A kind from [first, end) unless `onlyKind` names one of any range.
Data RandomData(Random& r, int onlyKind, Kind first = Kind::kOffset, Kind end = Kind::kCount) {
  Kind kind = static_cast<Kind>(static_cast<int>(first) + r.Below(static_cast<int>(end) - static_cast<int>(first)));
  if (onlyKind >= 0 && onlyKind < static_cast<int>(Kind::kTailedEnd)) kind = static_cast<Kind>(onlyKind);
  const int n = 2 + r.Below(15);
  const int k = 1 + r.Below(std::min(n - 1, 6));
  const int N = r.Below(2) == 0 ? k + 1 + r.Below(3) : k + 4 + r.Below(40);
  Data d = MakeData(kind, r, n, k, N);
  d.k = std::min(k, static_cast<int>(d.columns.size()) - 1);
  // Half the searches fit on a leading share of the observations; a quarter each score
  // by mode 1 and mode 3.
  if (r.Below(2) == 0) d.fraction = r.Uniform(0.4, 0.95);
  const int mode = r.Below(4);
  d.mode = mode == 2 ? 1.0 : mode == 3 ? 3.0 : 0.0;
  return d;
}

// On one thread, and on three that share the walks of the bounds.
::testing::AssertionResult SameAsLiteral(const Data& d) {
  return testing::SameAsLiteral(d.columns, d.targets, d.k, d.mode, d.fraction, {1, 3});
}

// Whether the branch and bound decided the search itself (rather than leaving it to the
// selection-by-selection route), and whether it kept to selections holding essential
// columns: the loop reports how often each happened.
bool Decided(const Data& d, bool& essential) {
  essential = false;
  plan::SearchTable table;
  const std::int32_t mode = static_cast<std::int32_t>(d.mode);
  plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, d.k, table, Fitted(d), mode);
  std::vector<scoring::PairScratch> scratch(1);
  if (mode != kScoreFitRatio) {
    absolute_error::AbsoluteErrorOutcome out;
    return absolute_error::AbsoluteErrorSearch(plan, 1, out);
  }
  superset::SupersetOutcome out;
  const bool decided = superset::SupersetSearch(plan, scratch, out);
  essential = decided && out.essential > 0;
  return decided;
}

void RunTrials(std::uint64_t seed, int trials, int onlyKind, Kind first = Kind::kOffset, Kind end = Kind::kCount) {
  Random r(seed);
  int decided = 0, essential = 0;
  for (int trial = 0; trial < trials; ++trial) {
    Random inner(r.Next());
    const Data d = RandomData(inner, onlyKind, first, end);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " n=" << d.columns.size() << " k=" << d.k
                                      << " N=" << d.targets.size() << " fraction " << d.fraction << " mode "
                                      << d.mode);
    EXPECT_TRUE(SameAsLiteral(d));
    bool held = false;
    decided += Decided(d, held);
    essential += held;
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d of %d searches decided by the bounds, %d of them with essential columns\n", decided, trials,
              essential);
}

// Each kind at the sizes where it bites: barely more observations than weights, and more.
TEST(SupersetAdversarial, EveryKindGivesWhatTheLiteralSearchGives) {
  struct Case {
    Kind kind;
    int n, k, N;
  };
  const Case cases[] = {
      {Kind::kOffset, 12, 3, 5},       {Kind::kOffset, 14, 5, 40},      {Kind::kYears, 10, 2, 16},
      {Kind::kYears, 12, 4, 6},        {Kind::kScales, 16, 3, 30},      {Kind::kScales, 12, 6, 8},
      {Kind::kNearCopies, 14, 2, 25},  {Kind::kNearCopies, 10, 5, 9},   {Kind::kIntegers, 16, 3, 12},
      {Kind::kIntegers, 12, 1, 3},     {Kind::kLongley, 6, 3, 16},      {Kind::kLongley, 12, 4, 16},
      {Kind::kLongleyMixed, 14, 5, 16}, {Kind::kLongleyMixed, 9, 6, 16}, {Kind::kJunkPair, 10, 3, 8},
      {Kind::kJunkPair, 12, 2, 30},    {Kind::kFarGroup, 15, 5, 18},    {Kind::kFarGroup, 12, 3, 9},
      {Kind::kFarGroup, 16, 4, 40},    {Kind::kHeldApart, 14, 3, 40},   {Kind::kHeldApart, 10, 4, 12},
  };
  Random r(11);
  for (const Case& c : cases) {
    // Three searches fitting every observation, two fitting the first three quarters, and
    // one each by modes 1 and 3.
    for (int repeat = 0; repeat < 7; ++repeat) {
      Data d = MakeData(c.kind, r, c.n, c.k, c.N);
      if (repeat == 3 || repeat == 4) d.fraction = 0.75;
      if (repeat >= 5) d.mode = repeat == 5 ? 1.0 : 3.0;
      SCOPED_TRACE(::testing::Message() << Name(c.kind) << " n=" << c.n << " k=" << c.k << " N=" << c.N << " #"
                                        << repeat << " mode " << d.mode);
      EXPECT_TRUE(SameAsLiteral(d));
    }
  }
}

// The same kinds at selections of eight to twelve columns (normal matrices of order 9 …
// 13), a few candidates more than the selection holds.
TEST(SupersetAdversarial, WideSelectionsGiveWhatTheLiteralSearchGives) {
  struct Case {
    Kind kind;
    int n, k, N;
  };
  const Case cases[] = {
      {Kind::kOffset, 10, 8, 11},       {Kind::kScales, 11, 9, 30},       {Kind::kNearCopies, 11, 8, 20},
      {Kind::kIntegers, 12, 10, 24},    {Kind::kLongleyMixed, 13, 11, 16}, {Kind::kJunkPair, 12, 9, 13},
      {Kind::kFarGroup, 13, 12, 20},    {Kind::kHeldApart, 12, 10, 40},
  };
  Random r(12);
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 7; ++repeat) {
      Data d = MakeData(c.kind, r, c.n, c.k, c.N);
      if (repeat == 3 || repeat == 4) d.fraction = 0.85;
      if (repeat >= 5) d.mode = repeat == 5 ? 1.0 : 3.0;
      SCOPED_TRACE(::testing::Message() << Name(c.kind) << " n=" << c.n << " k=" << c.k << " N=" << c.N << " #"
                                        << repeat << " mode " << d.mode);
      EXPECT_TRUE(SameAsLiteral(d));
    }
  }
}

// The Longley series alone: every selection size, the targets as recorded, every mode
// that bounds pass over selections in.
TEST(SupersetAdversarial, LongleyTableAsCandidates) {
  Random r(3);
  for (int k = 1; k <= 5; ++k) {
    Data d = MakeData(Kind::kLongley, r, 6, k, 16);
    for (std::size_t i = 0; i < 16; ++i) d.targets[i] = kLongley[i][0];
    for (double mode : {0.0, 1.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << "k=" << k << " mode " << mode);
      d.mode = mode;
      EXPECT_TRUE(SameAsLiteral(d));
    }
  }
}

TEST(SupersetAdversarial, SeededMixOfKinds) {
  int trials = 300;
  if (const char* env = std::getenv("TARNIX_ADVERSARIAL_TRIALS")) trials = std::max(1, std::atoi(env));
  int kind = -1;  // TARNIX_ADVERSARIAL_KIND=<index of Kind>: that kind alone
  if (const char* env = std::getenv("TARNIX_ADVERSARIAL_KIND")) kind = std::atoi(env);
  RunTrials(20261224, trials, kind);
}

// The tailed kinds in every mode that bounds pass over selections in, every observation
// fitted and the leading four fifths, at sizes where the error sums' walk (not the direct
// scoring of a few selections) decides: on one thread and on three that share every walk.
// The walks must decide at least half the searches of modes 1 and 3, or the route is not
// tested.
TEST(SupersetAdversarial, TailedKindsInEveryModeAndFraction) {
  struct Case {
    Kind kind;
    int n, k, N;
  };
  const Case cases[] = {
      {Kind::kGaussian, 14, 3, 150},        {Kind::kGaussian, 12, 4, 60},       {Kind::kGaussianRelevant, 20, 5, 120},
      {Kind::kGaussianRelevant, 13, 3, 40}, {Kind::kStudentT, 14, 3, 150},      {Kind::kStudentT, 11, 4, 50},
      {Kind::kOutlierRows, 14, 3, 120},     {Kind::kOutlierRows, 12, 2, 30},    {Kind::kGrossTargets, 14, 4, 150},
      {Kind::kGrossTargets, 10, 3, 45},
  };
  Random r(23);
  int errorSearches = 0;
  SearchCounts counts;
  for (const Case& c : cases)
    for (double fraction : {1.0, 0.8})
      for (double mode : {0.0, 1.0, 3.0}) {
        Data d = MakeData(c.kind, r, c.n, c.k, c.N);
        d.fraction = fraction;
        d.mode = mode;
        SCOPED_TRACE(::testing::Message() << Name(c.kind) << " n=" << c.n << " k=" << c.k << " N=" << c.N
                                          << " fraction " << fraction << " mode " << mode);
        EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, d.k, d.mode, d.fraction, {1, 3},
                                           mode != 0.0 ? &counts : nullptr));
        errorSearches += mode != 0.0 ? 2 : 0;  // one thread and three
      }
  std::printf("%llu of %d searches in modes 1 and 3 decided by the error sums' bounds\n",
              static_cast<unsigned long long>(counts.walks.decided), errorSearches);
  EXPECT_GE(counts.walks.decided * 2, static_cast<std::uint64_t>(errorSearches));
}

TEST(SupersetAdversarial, SeededMixOfTailedKinds) {
  int trials = 150;
  if (const char* env = std::getenv("TARNIX_ADVERSARIAL_TRIALS")) trials = std::max(1, std::atoi(env));
  int kind = -1;
  if (const char* env = std::getenv("TARNIX_ADVERSARIAL_KIND")) kind = std::atoi(env);
  RunTrials(20270102, trials, kind, Kind::kGaussian, Kind::kTailedEnd);
}

}  // namespace
}  // namespace tarnix
