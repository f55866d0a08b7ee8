#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fit_and_score.h"
#include "fake_arrays.h"
#include "search/combination.h"
#include "search/traced_sweep.h"
#include "search_fixtures.h"

namespace tarnix {
namespace {

using testing::Cell;
using testing::FakeArrays;
using testing::Random;
using testing::Vector;

// A trace file in memory: each open starts a new trace that replaces the old one whole.
struct MemoryTrace : TraceFile {
  std::string text;
  int opens = 0;
  bool Open() override {
    ++opens;
    text.clear();
    return true;
  }
  bool Write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
  void Close() override {}
};

struct Sweep {
  FakeArrays arrays;
  MemoryTrace trace;
  std::int32_t count = -7;
  double r2 = 99.0;
  std::vector<double> weightList = {9.0};
};

// The sweep written out step by step, every fit writing its own trace.
void ReferenceSweep(Sweep& s, std::int32_t C1, std::int32_t C2) {
  s.r2 = 0.0;
  std::vector<std::vector<double>> table(static_cast<std::size_t>(C2) + 1, std::vector<double>(4, 0.0));
  std::vector<const double*> rows;
  for (auto& r : table) rows.push_back(r.data());
  s.count = C2 + 1;
  std::vector<double> weights(std::max(C2 + 1, 5)), targets(static_cast<std::size_t>(C2)), forecasts(static_cast<std::size_t>(C2));
  double latest = 0.0;
  std::vector<std::int32_t> current, best;
  for (std::int32_t i = 0; i < s.count; ++i) current.push_back(i);
  best = current;
  do {
    for (std::int32_t obs = 0; obs < C2; ++obs)
      for (std::size_t p = 0; p < 4 && p < current.size(); ++p)
        if (!s.arrays.FetchInput(current[p], obs, table[static_cast<std::size_t>(obs)][p])) {
          s.r2 = -5.0;
          return;
        }
    for (std::int32_t i = 0; i < C2; ++i)
      if (!s.arrays.FetchTarget(i, targets[static_cast<std::size_t>(i)])) {
        s.r2 = -5.0;
        return;
      }
    if (FitAndScore(rows.data(), 4, C2, targets.data(), weights.data(), latest, forecasts.data(), &s.trace,
                    &s.weightList) == 1) {
      const bool better = latest > s.r2;
      if (better)
        for (std::int32_t i = 0; i < C2; ++i) s.arrays.StoreForecast(i, forecasts[static_cast<std::size_t>(i)]);
      s.count = C2;
      if (better) {
        for (std::int32_t i = 0; i <= 4; ++i) s.arrays.StoreWeight(i, weights[static_cast<std::size_t>(i)]);
        best = current;
        s.r2 = latest;
      }
    }
  } while (NextCombination(current, C1) == 1);
  for (std::size_t i = 0; i < best.size(); ++i) s.arrays.StoreTarget(static_cast<std::int32_t>(i), static_cast<double>(best[i]));
}

FakeArrays Problem(Random& r, int C1, int C2) {
  FakeArrays a;
  for (int c = 0; c < C1; ++c) {
    std::vector<double> col(static_cast<std::size_t>(C2));
    for (double& v : col) v = r.Below(6) == 0 ? static_cast<double>(r.Below(3)) : r.Uniform(-3, 3);
    a.input.push_back(testing::Doubles(col));
  }
  std::vector<double> y(static_cast<std::size_t>(C2));
  for (int i = 0; i < C2; ++i)
    y[static_cast<std::size_t>(i)] = (C1 > 1 ? a.input[1][static_cast<std::size_t>(i)].value : 0.0) + r.Uniform(-1, 1);
  *a.targets = testing::Doubles(y);
  *a.forecasts = testing::Untouched(static_cast<std::size_t>(C2));
  *a.weights = testing::Untouched(5);
  return a;
}

void ExpectSameSweep(const Sweep& ref, const Sweep& mine) {
  EXPECT_EQ(testing::Bits(ref.r2), testing::Bits(mine.r2));
  EXPECT_EQ(ref.count, mine.count);
  EXPECT_EQ(*ref.arrays.forecasts, *mine.arrays.forecasts);
  EXPECT_EQ(*ref.arrays.weights, *mine.arrays.weights);
  EXPECT_EQ(*ref.arrays.targets, *mine.arrays.targets);
  EXPECT_EQ(ref.weightList, mine.weightList);
  EXPECT_EQ(ref.trace.text, mine.trace.text);
}

Sweep RunSweep(const FakeArrays& a, int C1, int C2) {
  Sweep s;
  s.arrays = a.Clone();
  SweepTracedFits(s.weightList, s.arrays, C1, C2, s.count, s.r2, &s.trace);
  return s;
}

TEST(SweepTracedFits, MatchesTheFitByFitSweepAndWritesOneTrace) {
  Random r(5);
  int better = 0, failed = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int C1 = r.Below(10);
    const int C2 = r.Below(9);
    FakeArrays a = Problem(r, C1, C2);
    const int failure = r.Below(6);
    if (failure == 0 && C1 > 0 && C2 > 0)
      a.input[static_cast<std::size_t>(r.Below(C1))][static_cast<std::size_t>(r.Below(C2))] = Cell::Bad();
    if (failure == 1 && C2 > 0) (*a.targets)[static_cast<std::size_t>(r.Below(C2))] = Cell::Bad();
    if (failure == 2) a.targets->resize(static_cast<std::size_t>(r.Below(C2 + 1)));
    if (failure == 3) a.forecasts->resize(static_cast<std::size_t>(r.Below(C2 + 1)));
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": C1=" << C1 << " C2=" << C2);
    Sweep ref;
    ref.arrays = a.Clone();
    ReferenceSweep(ref, C1, C2);
    const Sweep mine = RunSweep(a, C1, C2);
    ExpectSameSweep(ref, mine);
    EXPECT_LE(mine.trace.opens, 1);
    if (ref.r2 > 0) ++better;
    if (ref.r2 == -5.0) ++failed;
  }
  EXPECT_GT(better, 20);
  EXPECT_GT(failed, 20);
}

TEST(SweepTracedFits, KeepsTheFirstBestFitAndReturnsItsColumns) {
  // C1 = 8, C2 = 6: selections of 7 out of 8; the fits see their first four columns.
  Random r(6);
  FakeArrays a = Problem(r, 8, 6);
  // Column 5 carries the targets; the only selection whose first four include it is
  // {1, 2, 3, 4, 5, 6, 7}... none does. Column 4 enters with {0, 1, 2, 4, …}.
  for (int i = 0; i < 6; ++i) (*a.targets)[static_cast<std::size_t>(i)] = Cell::Double(3.0 * a.input[4][static_cast<std::size_t>(i)].value + 0.1 * i * i);
  const Sweep s = RunSweep(a, 8, 6);
  EXPECT_GT(s.r2, 0.0);
  EXPECT_EQ(s.count, 6);
  ASSERT_EQ(s.arrays.targets->size(), 6u);  // 7 column numbers, the last one dropped
  const std::vector<double> first4 = {(*s.arrays.targets)[0].value, (*s.arrays.targets)[1].value,
                                      (*s.arrays.targets)[2].value, (*s.arrays.targets)[3].value};
  EXPECT_NE(std::find(first4.begin(), first4.end(), 4.0), first4.end());
  EXPECT_NE((*s.arrays.weights)[0].value, -777.25);
}

TEST(SweepTracedFits, FewerThanFourColumnsFailOrLeaveZeros) {
  Random r(7);
  {
    // Five observations, so selections of six: position 3 names a missing column.
    const Sweep s = RunSweep(Problem(r, 3, 5), 3, 5);
    EXPECT_EQ(s.r2, -5.0);
    EXPECT_EQ(s.count, 6);
    EXPECT_EQ(s.trace.opens, 0);
  }
  {
    // Two observations, selections of three out of three: one fit, position 3 stays 0.0,
    // so the system is singular; the first selection comes back.
    const FakeArrays a = Problem(r, 3, 2);
    const Sweep s = RunSweep(a, 3, 2);
    EXPECT_EQ(s.r2, 0.0);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(*s.arrays.targets, testing::Doubles({0, 1}));
    EXPECT_EQ(*s.arrays.forecasts, *a.forecasts);
    EXPECT_EQ(s.trace.opens, 1);
  }
}

TEST(SweepTracedFits, AFailurePartWayLeavesTheTraceOfTheFitBeforeIt) {
  Random r(8);
  FakeArrays a = Problem(r, 8, 6);
  a.input[4][2] = Cell::Bad();  // first read by the fifth selection, {0, 1, 2, 4, 5, 6, 7}
  Sweep ref;
  ref.arrays = a.Clone();
  ReferenceSweep(ref, 8, 6);
  const Sweep mine = RunSweep(a, 8, 6);
  EXPECT_EQ(mine.r2, -5.0);
  EXPECT_FALSE(mine.trace.text.empty());
  ExpectSameSweep(ref, mine);
}

}  // namespace
}  // namespace tarnix
