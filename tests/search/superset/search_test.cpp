// The branch and bound over supersets (mode 0, all observations fitted or a leading share
// of them): it decides the search with a handful of exact fits, and the search then leaves
// exactly what the literal one leaves, also where the best selections tie to within
// rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "search/scoring/pair_scoring.h"
#include "search/search_members.h"
#include "search/plan/search_plan.h"
#include "search/superset/search.h"
#include "same_as_literal.h"

namespace tarnix {
namespace {

using Columns = std::vector<std::vector<double>>;

struct Data {
  Columns columns;
  std::vector<double> targets;
};

// What the superset search alone makes of the data: whether it decided, and how many
// selections got the exact arithmetic.
struct Decision {
  bool decided = false;
  std::uint64_t candidates = 0;
};

Decision Decide(const Data& d, std::int32_t k, double fraction) {
  plan::SearchTable table;
  const auto fitted = static_cast<std::int32_t>(static_cast<double>(d.targets.size()) * fraction);
  plan::SearchPlan plan = testing::FitRatioPlan(d.columns, d.targets, k, table, fitted);
  std::vector<scoring::PairScratch> scratch(1);
  superset::SupersetOutcome out;
  Decision result;
  result.decided = superset::SupersetSearch(plan, scratch, out);
  result.candidates = out.candidates;
  return result;
}

void ExpectSameAsLiteral(const Data& d, std::int32_t k, double fraction) {
  EXPECT_TRUE(testing::SameAsLiteral(d.columns, d.targets, k, 0.0, fraction, {1, 4}));
}

enum class Kind { kRelevant, kCopiedBest, kNoise, kFarFromZero, kMirrored };

// n candidates over N observations. Relevant: the targets follow three columns plus noise.
// Far from zero: the same with every column offset by 1000 (badly scaled normal
// equations). Copied best: as relevant, with the best single column (5) copied into column
// n − 2, so that two selections of one column score the same to the bit. Mirrored: N even, column 1 is column 0 with the halves of the observations
// swapped, and the targets are symmetric under that swap, so columns 0 and 1 fit equally
// well in exact arithmetic and their computed scores differ by rounding alone.
Data Make(Kind kind, int n, int N, unsigned seed) {
  testing::Random r(seed);
  Data d;
  d.columns.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  for (auto& c : d.columns)
    for (double& v : c) v = r.Uniform(-1, 1) + (kind == Kind::kFarFromZero ? 1000.0 : 0.0);
  d.targets.resize(static_cast<std::size_t>(N));
  const std::size_t half = static_cast<std::size_t>(N / 2);
  for (std::size_t i = 0; i < d.targets.size(); ++i) {
    const auto x = [&](int c) { return d.columns[static_cast<std::size_t>(c) % d.columns.size()][i]; };
    switch (kind) {
      case Kind::kNoise: d.targets[i] = r.Uniform(-1, 1); break;
      case Kind::kMirrored: break;
      default: d.targets[i] = 2.0 + x(2) - 1.5 * x(5) + 0.5 * x(n - 1) + 0.2 * r.Uniform(-1, 1); break;
    }
  }
  if (kind == Kind::kCopiedBest) d.columns[static_cast<std::size_t>(n - 2)] = d.columns[5];
  if (kind == Kind::kMirrored) {
    auto& a = d.columns[0];
    auto& b = d.columns[1];
    for (std::size_t i = 0; i < half; ++i) {
      b[i] = a[i + half];
      b[i + half] = a[i];
    }
    for (std::size_t i = 0; i < half; ++i) {
      const double t = a[i] + a[i + half] + 0.3 * d.columns[2][i] * d.columns[2][i + half];
      d.targets[i] = d.targets[i + half] = t;
    }
  }
  return d;
}

TEST(SupersetSearch, DecidesWithFewExactFitsAndLeavesWhatTheLiteralSearchLeaves) {
  struct Case {
    Kind kind;
    int n, k, N;
    bool decides;
    double fraction = 1.0;
  };
  const Case cases[] = {
      {Kind::kRelevant, 14, 3, 200, true},
      {Kind::kRelevant, 9, 1, 60, true},      // the root's children are the selections
      {Kind::kRelevant, 9, 8, 60, true},      // k = n − 1
      // An exact copy makes the sums over all columns singular, so no error bound holds for
      // every selection at once: left to the exact route, where the first of the equal
      // selections stays the best.
      {Kind::kCopiedBest, 9, 1, 60, false},
      {Kind::kNoise, 12, 4, 150, true},
      {Kind::kFarFromZero, 10, 3, 120, false},  // left to the exact route: same outcome
      {Kind::kMirrored, 8, 1, 100, true},
      {Kind::kMirrored, 8, 2, 100, true},
      // Weights fitted on the leading share, scores over all observations.
      {Kind::kRelevant, 14, 3, 200, true, 0.8},
      {Kind::kNoise, 12, 4, 600, true, 0.8},
      {Kind::kCopiedBest, 9, 1, 60, false, 0.8},
      {Kind::kFarFromZero, 10, 3, 120, false, 0.8},
      // Large enough a tree for the threads to share the walk: on four threads it goes to
      // them after its first nodes.
      {Kind::kNoise, 22, 5, 400, true},
      {Kind::kRelevant, 22, 5, 400, true, 0.8},
      {Kind::kNoise, 22, 5, 400, true, 0.8},
  };
  unsigned seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " n=" << c.n << " k=" << c.k
                                      << " fraction " << c.fraction);
    const Data d = Make(c.kind, c.n, c.N, ++seed);
    const Decision decision = Decide(d, c.k, c.fraction);
    EXPECT_EQ(decision.decided, c.decides);
    if (c.decides) {
      double all = 1;
      for (int i = 1; i <= c.k; ++i) all = all * (c.n - c.k + i) / i;
      EXPECT_LE(static_cast<double>(decision.candidates), std::max(2.0, all / 4)) << decision.candidates;
    }
    if (c.decides && c.k == 1 && (c.kind == Kind::kMirrored || c.kind == Kind::kCopiedBest)) {
      EXPECT_GE(decision.candidates, 2u);  // the tie goes to the exact scores
    }
    ExpectSameAsLiteral(d, c.k, c.fraction);
  }
}

}  // namespace
}  // namespace tarnix
