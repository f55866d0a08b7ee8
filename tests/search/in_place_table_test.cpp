// The fast search over a table of doubles read where it lies (MethodArrays::InputInPlace):
// the same stores into the same elements, scalars and members as the literal search,
// which fetches every element, on random problems in every score mode, fit fraction and
// thread count; the table's own block is exactly its size, so a read past its end shows
// under AddressSanitizer, and not one element is fetched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "search_run.h"

namespace tarnix {
namespace {

using testing::Cell;
using testing::FakeArrays;
using testing::Random;
using testing::RunSearch;
using testing::SearchRun;
using testing::Vector;

// The fake arrays, with the table also in a block of its own, in storage order, which the
// search may read in place.
struct InPlaceArrays : FakeArrays {
  std::unique_ptr<double[]> block;
  const double* InputInPlace() override { return block.get(); }
};

std::unique_ptr<double[]> Block(const std::vector<std::vector<double>>& columns) {
  const std::size_t n = columns.size(), N = n > 0 ? columns[0].size() : 0;
  std::unique_ptr<double[]> b(new double[n * N]);
  for (std::size_t obs = 0; obs < N; ++obs)
    for (std::size_t col = 0; col < n; ++col) b[obs * n + col] = columns[col][obs];
  return b;
}

bool Same(double a, double b) { return testing::Bits(a) == testing::Bits(b) || (a != a && b != b); }

::testing::AssertionResult SameVector(const Vector& a, const Vector& b) {
  bool same = a.size() == b.size();
  for (std::size_t i = 0; same && i < a.size(); ++i) same = a[i].kind == b[i].kind && Same(a[i].value, b[i].value);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  literal: " << testing::Describe(a) << "\n  in place: " << testing::Describe(b);
}

// The fast route over `arrays` with the table in place, as RunSearch makes the call.
SearchRun RunInPlace(const FakeArrays& arrays, const std::vector<std::vector<double>>& columns, double rMaxIn,
                     std::int32_t k, double fraction, std::int32_t N, int threads, long& fetches) {
  InPlaceArrays in;
  static_cast<FakeArrays&>(in) = arrays.Clone();
  in.fetches = 0;
  in.block = Block(columns);
  SearchRun run;
  SearchMembers view = run.members.View();
  run.rMax = BeginSearch(view, rMaxIn);
  SearchOptions options;
  options.threads = threads;
  if (threads > 1) options.sharing = threads::Sharing::Forced();
  run.out = CreateForecastSearch(view, in, static_cast<std::int32_t>(columns.size()), N, k, fraction,
                                 SearchRoute::kFast, options);
  run.rMax = run.out.rMax;
  if (run.out.completed) run.checkpc = run.out.checkValue;
  run.arrays = in.Clone();
  fetches = in.fetches;
  return run;
}

void ExpectSame(const SearchRun& literal, const SearchRun& fast) {
  EXPECT_TRUE(Same(literal.rMax, fast.rMax)) << literal.rMax << " vs " << fast.rMax;
  EXPECT_EQ(literal.out.completed, fast.out.completed);
  EXPECT_TRUE(Same(literal.checkpc, fast.checkpc));
  EXPECT_TRUE(SameVector(*literal.arrays.forecasts, *fast.arrays.forecasts)) << "forecasts";
  EXPECT_TRUE(SameVector(*literal.arrays.weights, *fast.arrays.weights)) << "weights";
  EXPECT_TRUE(SameVector(*literal.arrays.columns, *fast.arrays.columns)) << "column numbers";
  EXPECT_EQ(testing::Bits(literal.members.checkValue), testing::Bits(fast.members.checkValue));
  EXPECT_EQ(literal.members.weightList, fast.members.weightList);
}

struct Shape {
  int n, k, N;
};

TEST(InPlaceTable, GivesWhatTheLiteralSearchGives) {
  Random r(5151);
  const double modes[] = {0, 1, 2, 3, 4, 5};
  const double fractions[] = {1.0, 0.8, 0.5};
  int stored = 0;
  for (int trial = 0; trial < 240; ++trial) {
    const bool large = trial % 8 == 7;
    const Shape s = large ? Shape{14 + r.Below(8), 2 + r.Below(3), 200 + r.Below(300)}
                          : Shape{1 + r.Below(12), 0, 1 + r.Below(60)};
    const int k = large ? s.k : 1 + r.Below(std::min(s.n, 5));
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(s.n), std::vector<double>(static_cast<std::size_t>(s.N)));
    for (auto& c : columns)
      for (double& v : c) v = r.Uniform(-4, 4);
    if (s.n > 2 && r.Below(4) == 0) columns[1] = columns[0];  // a collinear pair
    std::vector<double> y(static_cast<std::size_t>(s.N));
    for (int i = 0; i < s.N; ++i) {
      double v = r.Uniform(-1, 1) + (trial % 3 == 0 ? 3.0 : 0.0);  // now and then every target above 0
      for (int j = 0; j < s.n; j += 2) v += columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] * (j + 1) * 0.5;
      y[static_cast<std::size_t>(i)] = v;
    }
    FakeArrays arrays;
    arrays.input = testing::Table(columns);
    *arrays.targets = testing::Doubles(y);
    *arrays.forecasts = testing::Untouched(static_cast<std::size_t>(s.N));
    *arrays.weights = testing::Untouched(static_cast<std::size_t>(k) + 1);
    *arrays.columns = testing::Untouched(static_cast<std::size_t>(k));
    const double mode = modes[r.Below(6)];
    const double fraction = fractions[r.Below(3)];
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": n=" << s.n << " k=" << k << " N=" << s.N
                                      << " mode=" << mode << " fraction=" << fraction);
    const SearchRun literal = RunSearch(SearchRoute::kLiteral, arrays, mode, k, fraction, s.N);
    for (int threads : {1, 3}) {
      long fetches = -1;
      ExpectSame(literal, RunInPlace(arrays, columns, mode, k, fraction, s.N, threads, fetches));
      EXPECT_EQ(fetches, 0) << "the table was fetched element by element";
    }
    if (!SameVector(*literal.arrays.weights, testing::Untouched(static_cast<std::size_t>(k) + 1))) ++stored;
    if (HasFailure()) break;
  }
  EXPECT_GT(stored, 150) << "too few searches stored a selection to show anything";
}

}  // namespace
}  // namespace tarnix
