// The fast search against the literal one on random problems: the same stores into the
// same elements, the same scalars and members, for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "search_run.h"

namespace tarnix {
namespace {

using testing::Cell;
using testing::Describe;
using testing::FakeArrays;
using testing::Random;
using testing::RunSearch;
using testing::SearchRun;
using testing::Vector;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaNs compare equal whatever their payload: where NaNs of different origins meet, which
// one an addition passes on is the compiler's choice of operand order.
bool SameCell(const Cell& a, const Cell& b) {
  if (a.kind != b.kind) return false;
  return testing::Bits(a.value) == testing::Bits(b.value) || (a.value != a.value && b.value != b.value);
}
bool SameValue(double a, double b) { return SameCell(Cell::Double(a), Cell::Double(b)); }

::testing::AssertionResult SameVector(const Vector& a, const Vector& b) {
  bool same = a.size() == b.size();
  for (std::size_t i = 0; same && i < a.size(); ++i) same = SameCell(a[i], b[i]);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  literal: " << Describe(a) << "\n  fast:    " << Describe(b);
}

void ExpectSameRun(const SearchRun& literal, const SearchRun& fast) {
  EXPECT_TRUE(SameValue(literal.rMax, fast.rMax)) << literal.rMax << " vs " << fast.rMax;
  EXPECT_EQ(literal.out.completed, fast.out.completed);
  EXPECT_TRUE(SameValue(literal.checkpc, fast.checkpc));
  EXPECT_TRUE(SameVector(*literal.arrays.forecasts, *fast.arrays.forecasts)) << "forecasts";
  EXPECT_TRUE(SameVector(*literal.arrays.weights, *fast.arrays.weights)) << "weights";
  EXPECT_TRUE(SameVector(*literal.arrays.columns, *fast.arrays.columns)) << "column numbers";
  EXPECT_TRUE(SameVector(*literal.arrays.targets, *fast.arrays.targets)) << "targets";
  EXPECT_EQ(testing::Bits(literal.members.checkValue), testing::Bits(fast.members.checkValue));
  EXPECT_EQ(literal.members.weightList, fast.members.weightList);
  EXPECT_EQ(literal.members.scoreMode, fast.members.scoreMode);
}

struct Problem {
  FakeArrays arrays;
  std::int32_t k = 1, N = 0;
  double rMax = 0.0, fraction = 1.0;
};

// Columns that make singular and nearly singular selections: copies, exact multiples,
// sums, constants, zeros, small integers; now and then a NaN or an infinity.
std::vector<double> MakeColumn(Random& r, const std::vector<std::vector<double>>& earlier, int N,
                               int madePercent = 60) {
  std::vector<double> c(static_cast<std::size_t>(N));
  const int kind = earlier.empty() || r.Below(100) >= madePercent ? 0 : 1 + r.Below(6);
  const auto& a = earlier.empty() ? c : earlier[static_cast<std::size_t>(r.Below(static_cast<int>(earlier.size())))];
  const auto& b = earlier.empty() ? c : earlier[static_cast<std::size_t>(r.Below(static_cast<int>(earlier.size())))];
  for (int i = 0; i < N; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    switch (kind) {
      case 1: c[s] = a[s]; break;
      case 2: c[s] = 2.0 * a[s]; break;
      case 3: c[s] = a[s] + b[s]; break;
      case 4: c[s] = 3.0; break;
      case 5: c[s] = 0.0; break;
      case 6: c[s] = static_cast<double>(r.Below(3) - 1); break;
      default: c[s] = r.Uniform(-4, 4); break;
    }
  }
  if (N > 0 && r.Below(40) == 0) c[static_cast<std::size_t>(r.Below(N))] = r.Below(2) ? kNaN : -std::numeric_limits<double>::infinity();
  return c;
}

Problem RandomProblem(Random& r) {
  Problem p;
  const int n = 1 + r.Below(11);
  p.N = r.Below(12) == 0 ? r.Below(3) : 2 + r.Below(40);
  p.k = r.Below(25) == 0 ? n + 1 : 1 + r.Below(std::min(n, 5));
  std::vector<std::vector<double>> columns;
  for (int j = 0; j < n; ++j) columns.push_back(MakeColumn(r, columns, p.N));
  p.arrays.input = testing::Table(columns);

  std::vector<double> y(static_cast<std::size_t>(p.N));
  const int targetKind = r.Below(5);
  for (int i = 0; i < p.N; ++i) {
    double v = 0;
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (r.Below(3) == 0) v += columns[j][static_cast<std::size_t>(i)] * r.Uniform(-2, 2);
    v += r.Uniform(-1, 1);
    if (targetKind == 1) v = std::round(v * 2) / 2;         // exact fits now and then
    if (targetKind == 2) v = std::fabs(v) + 1;              // all above zero
    if (targetKind == 3) v = -std::fabs(v);                 // none above zero
    y[static_cast<std::size_t>(i)] = v;
  }
  *p.arrays.targets = testing::Doubles(y);
  if (p.N > 0 && r.Below(8) == 0) p.arrays.targets->resize(static_cast<std::size_t>(r.Below(p.N)));

  // A failure part way: an element that does not convert, or an element missing.
  const int failure = r.Below(10);
  if (failure == 0 && p.N > 0) {
    p.arrays.input[static_cast<std::size_t>(r.Below(n))][static_cast<std::size_t>(r.Below(p.N))] = Cell::Bad();
  } else if (failure == 1 && p.N > 0) {
    p.arrays.input[static_cast<std::size_t>(r.Below(n))].resize(static_cast<std::size_t>(r.Below(p.N)));
  } else if (failure == 2 && !p.arrays.targets->empty()) {
    (*p.arrays.targets)[static_cast<std::size_t>(r.Below(static_cast<int>(p.arrays.targets->size())))] = Cell::Bad();
  }

  // Output arrays shorter or longer than the values stored, now and then.
  auto size = [&](int wanted) { return static_cast<std::size_t>(std::max(0, wanted + (r.Below(3) == 0 ? r.Below(5) - 3 : 0))); };
  *p.arrays.forecasts = testing::Untouched(size(p.N));
  *p.arrays.weights = testing::Untouched(size(p.k + 1));
  *p.arrays.columns = testing::Untouched(size(p.k));

  const double modes[] = {0, 1, 2, 3, 4, 5, -1, 1.9, kNaN};
  p.rMax = modes[r.Below(9)];
  const double fractions[] = {1.0, 1.0, 0.75, 0.5, 0.3, 1.7, 0.0, kNaN, 0.9};
  p.fraction = fractions[r.Below(9)];
  return p;
}

TEST(FastSearch, MatchesTheLiteralSearchOnRandomProblems) {
  Random r(2024);
  int stored = 0, failed = 0, nothing = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    const Problem p = RandomProblem(r);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": n=" << p.arrays.input.size() << " k=" << p.k
                                    << " N=" << p.N << " rMax=" << p.rMax << " fraction=" << p.fraction);
    const SearchRun literal = RunSearch(SearchRoute::kLiteral, p.arrays, p.rMax, p.k, p.fraction, p.N);
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      ExpectSameRun(literal, RunSearch(SearchRoute::kFast, p.arrays, p.rMax, p.k, p.fraction, p.N, threads));
    }
    if (literal.rMax == -5.0) ++failed;
    if (literal.rMax == -9.0) ++nothing;
    if (!SameVector(*literal.arrays.weights, *p.arrays.weights)) ++stored;
    if (HasFailure()) break;
  }
  // The problems reach every kind of outcome.
  EXPECT_GT(stored, 250) << stored;
  EXPECT_GT(failed, 100) << failed;
  EXPECT_GT(nothing, 50) << nothing;
}

// Larger searches: several windows of work, runs split across items, every thread count.
TEST(FastSearch, MatchesTheLiteralSearchOnLargeSearches) {
  struct Case {
    int n, k, N;
    double mode, fraction;
  };
  const Case cases[] = {
      {30, 4, 14, 0, 1.0},  // 27405 selections: more than one window
      {26, 3, 40, 1, 0.8},
      {22, 2, 60, 2, 0.75},
      {24, 3, 25, 4, 1.0},
      {11, 8, 30, 3, 1.0},  // order 9: the paired solve from the masks
      {12, 9, 30, 0, 1.0},
      {40, 1, 50, 2, 0.6},
  };
  Random r(77);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " k=" << c.k << " N=" << c.N << " mode=" << c.mode);
    Problem p;
    std::vector<std::vector<double>> columns;
    for (int j = 0; j < c.n; ++j) columns.push_back(MakeColumn(r, columns, c.N, 10));
    for (auto& col : columns)
      for (double& v : col)
        if (!std::isfinite(v)) v = 1.0;  // a NaN in the targets would leave no score to compare
    p.arrays.input = testing::Table(columns);
    std::vector<double> y(static_cast<std::size_t>(c.N));
    for (int i = 0; i < c.N; ++i) y[static_cast<std::size_t>(i)] = columns[3][static_cast<std::size_t>(i)] + std::fabs(r.Uniform(1, 5));
    *p.arrays.targets = testing::Doubles(y);
    *p.arrays.forecasts = testing::Untouched(static_cast<std::size_t>(c.N));
    *p.arrays.weights = testing::Untouched(static_cast<std::size_t>(c.k) + 1);
    *p.arrays.columns = testing::Untouched(static_cast<std::size_t>(c.k));
    const SearchRun literal = RunSearch(SearchRoute::kLiteral, p.arrays, c.mode, c.k, c.fraction, c.N);
    EXPECT_NE((*literal.arrays.weights)[0].value, -777.25) << literal.rMax;
    for (int threads : {1, 2, 5, 16}) {
      SCOPED_TRACE(threads);
      ExpectSameRun(literal, RunSearch(SearchRoute::kFast, p.arrays, c.mode, c.k, c.fraction, c.N, threads));
    }
  }
}

// Standard normal values (Box–Muller), and Student t with three degrees of freedom (a
// normal over the root of a chi-square's third): measured values are rarely uniform.
double Gaussian(Random& r) {
  const double u = 1.0 - r.Uniform(0, 1);  // in (0, 1]
  return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * r.Uniform(0, 1));
}
double StudentT3(Random& r) {
  const double a = Gaussian(r), b = Gaussian(r), c = Gaussian(r);
  return Gaussian(r) / std::sqrt((a * a + b * b + c * c) / 3.0);
}

// Selections of eight to twelve columns (normal matrices of order 9 … 13, solved side by
// side from the masks of the cofactor expansion): every mode, every observation fitted and
// a leading share, on one thread and on three that share every part of the work, on
// Gaussian noise, heavy-tailed data, and small integers (zero sums, exactly singular
// selections). The expansion's skipped entries are the kernel test's (pair_solve_test).
TEST(FastSearch, MatchesTheLiteralSearchOnWideSelections) {
  enum class Values { kGaussian, kHeavyTailed, kIntegers };
  struct Case {
    int n, k, N;
    Values values;
  };
  const Case cases[] = {
      {11, 8, 40, Values::kGaussian},   {11, 8, 24, Values::kIntegers}, {12, 9, 30, Values::kHeavyTailed},
      {12, 10, 40, Values::kGaussian},  {13, 11, 20, Values::kHeavyTailed}, {13, 11, 30, Values::kIntegers},
      {14, 12, 26, Values::kGaussian},
  };
  Random r(812);
  int fitted = 0;
  for (const Case& c : cases) {
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(c.n), std::vector<double>(static_cast<std::size_t>(c.N)));
    std::vector<double> y(static_cast<std::size_t>(c.N));
    auto value = [&] {
      switch (c.values) {
        case Values::kGaussian: return Gaussian(r);
        case Values::kHeavyTailed: return StudentT3(r);
        default: return static_cast<double>(r.Below(3) - 1);
      }
    };
    for (auto& col : columns)
      for (double& v : col) v = value();
    // Two equal integer columns: every selection that holds both is exactly singular.
    if (c.values == Values::kIntegers) columns[5] = columns[2];
    // Targets: noise, or two columns plus noise; above zero for the percentage error.
    for (int i = 0; i < c.N; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      y[s] = 10.0 + value() + (c.k % 2 == 0 ? columns[1][s] - 0.5 * columns[4][s] : 0.0);
    }
    FakeArrays arrays;
    arrays.input = testing::Table(columns);
    *arrays.targets = testing::Doubles(y);
    *arrays.forecasts = testing::Untouched(static_cast<std::size_t>(c.N));
    *arrays.weights = testing::Untouched(static_cast<std::size_t>(c.k) + 1);
    *arrays.columns = testing::Untouched(static_cast<std::size_t>(c.k));
    for (double mode : {0.0, 1.0, 2.0, 3.0, 4.0}) {
      for (double fraction : {1.0, 0.8}) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " k=" << c.k << " N=" << c.N << " values "
                                          << static_cast<int>(c.values) << " mode " << mode << " fraction " << fraction);
        const SearchRun literal = RunSearch(SearchRoute::kLiteral, arrays, mode, c.k, fraction, c.N);
        if (literal.rMax != -9.0 && literal.rMax != -5.0) ++fitted;
        for (int threads : {1, 3}) {
          SCOPED_TRACE(threads);
          ExpectSameRun(literal, RunSearch(SearchRoute::kFast, arrays, mode, c.k, fraction, c.N, threads));
        }
      }
    }
  }
  // Nearly every search fits something (the integer tables leave some selections singular).
  EXPECT_GT(fitted, 60) << fitted;
}

// Data whose errors are not uniform, where the error sums' bounds decide most searches:
// Gaussian and Student-t(3) columns and noise, Gaussian columns with the targets on five of
// them, and tables with a few rows far out; modes 0, 1 and 3, every observation fitted and
// the leading four fifths, one thread and three sharing every walk.
TEST(FastSearch, MatchesTheLiteralSearchOnTailedData) {
  enum Tail { kGaussian, kRelevant, kStudentT, kOutliers };
  struct Case {
    Tail tail;
    int n, k, N;
  };
  const Case cases[] = {{kGaussian, 15, 4, 160}, {kRelevant, 18, 5, 100}, {kStudentT, 15, 3, 160},
                        {kOutliers, 13, 4, 120}, {kStudentT, 24, 2, 60}};
  Random r(515);
  SearchCounts counts;
  for (const Case& c : cases) {
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(c.n), std::vector<double>(static_cast<std::size_t>(c.N)));
    auto draw = [&] { return c.tail == kStudentT ? r.StudentT3() : r.Normal(); };
    for (auto& col : columns)
      for (double& v : col) v = draw();
    if (c.tail == kOutliers)
      for (int hit = 0; hit < 4; ++hit)
        for (auto& col : columns) col[static_cast<std::size_t>(r.Below(c.N))] *= 300.0;
    std::vector<double> y(static_cast<std::size_t>(c.N));
    for (int i = 0; i < c.N; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      y[s] = c.tail == kRelevant ? 3.0 + columns[1][s] - 2.0 * columns[4][s] + 0.5 * columns[9][s] +
                                       1.5 * columns[17][s] - 0.8 * columns[16][s] + 0.3 * draw()
                                 : draw();
    }
    Problem p;
    p.arrays.input = testing::Table(columns);
    *p.arrays.targets = testing::Doubles(y);
    *p.arrays.forecasts = testing::Untouched(static_cast<std::size_t>(c.N));
    *p.arrays.weights = testing::Untouched(static_cast<std::size_t>(c.k) + 1);
    *p.arrays.columns = testing::Untouched(static_cast<std::size_t>(c.k));
    for (double mode : {0.0, 1.0, 3.0})
      for (double fraction : {1.0, 0.8}) {
        SCOPED_TRACE(::testing::Message() << "tail " << c.tail << " n=" << c.n << " k=" << c.k << " N=" << c.N
                                          << " mode=" << mode << " fraction=" << fraction);
        const SearchRun literal = RunSearch(SearchRoute::kLiteral, p.arrays, mode, c.k, fraction, c.N);
        for (int threads : {1, 3})
          ExpectSameRun(literal, RunSearch(SearchRoute::kFast, p.arrays, mode, c.k, fraction, c.N, threads, {},
                                           mode != 0.0 ? &counts : nullptr));
      }
  }
  // Modes 1 and 3: 5 tables × 2 modes × 2 fractions × 2 thread counts; the bounds' walks
  // must decide most of them, or this does not test them.
  EXPECT_GE(counts.walks.decided, 30u) << counts.walks.decided;
}

}  // namespace
}  // namespace tarnix

namespace tarnix {
namespace {

// More candidates than the sums over all pairs of columns are kept for: the search goes
// selection by selection, with the same outcome.
TEST(FastSearch, MatchesTheLiteralSearchOnVeryWideTables) {
  Random r(88);
  const int n = 2100, N = 7;
  for (double mode : {0.0, 1.0}) {
    SCOPED_TRACE(mode);
    Problem p;
    std::vector<std::vector<double>> columns;
    for (int j = 0; j < n; ++j) columns.push_back(MakeColumn(r, columns, N, 20));
    columns[2000] = columns[5];  // the best column, and a later one that ties with it
    p.arrays.input = testing::Table(columns);
    std::vector<double> y(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) y[static_cast<std::size_t>(i)] = 3.0 * columns[5][static_cast<std::size_t>(i)] + r.Uniform(-0.01, 0.01);
    *p.arrays.targets = testing::Doubles(y);
    *p.arrays.forecasts = testing::Untouched(static_cast<std::size_t>(N));
    *p.arrays.weights = testing::Untouched(2);
    *p.arrays.columns = testing::Untouched(1);
    const SearchRun literal = RunSearch(SearchRoute::kLiteral, p.arrays, mode, 1, 1.0, N);
    EXPECT_EQ((*literal.arrays.columns)[0].value, 5.0);
    ExpectSameRun(literal, RunSearch(SearchRoute::kFast, p.arrays, mode, 1, 1.0, N, 4));
  }
}

}  // namespace
}  // namespace tarnix
