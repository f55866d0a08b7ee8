// Shared pieces of the search tests: row tables from columns, member state with markers,
// bit comparison, a small deterministic generator, the plan of a fit-ratio search and the
// Longley series.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "search/search_members.h"
#include "search/plan/search_plan.h"

namespace tarnix::testing {

inline std::uint64_t Bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The object's members, starting from values that no search writes.
struct Members {
  double checkValue = 3.5;
  std::int32_t scoreMode = 0;
  std::vector<double> weightList = {9.0, 9.0};
  SearchMembers View() { return SearchMembers{checkValue, scoreMode, weightList}; }
};

// rows[obs][j] from columns[j][obs].
struct Rows {
  std::vector<std::vector<double>> data;
  std::vector<const double*> pointers;
  explicit Rows(const std::vector<std::vector<double>>& columns) {
    const std::size_t N = columns.empty() ? 0 : columns[0].size();
    data.assign(N, std::vector<double>(columns.size() + 1, 0.0));
    for (std::size_t j = 0; j < columns.size(); ++j)
      for (std::size_t obs = 0; obs < N; ++obs) data[obs][j] = columns[j][obs];
    for (auto& r : data) pointers.push_back(r.data());
  }
  const double* const* get() const { return pointers.data(); }
};

// xorshift64*: the same numbers on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2685821657736338717ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // Uniform in [lo, hi).
  double Uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
  }
  // Standard normal, by Box and Muller's transform of two uniforms in (0, 1).
  double Normal() {
    const double a = (static_cast<double>(Next() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    const double b = static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
    return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
  }
  // Student's t with 3 degrees of freedom: a normal over the root of the mean of three
  // more squared.
  double StudentT3() {
    const double z = Normal(), a = Normal(), b = Normal(), c = Normal();
    return z / std::sqrt((a * a + b * b + c * c) / 3.0);
  }

 private:
  std::uint64_t state_;
};

// The plan of a fit-ratio search over every observation, with its sums built: candidate
// columns[j][obs] and the targets, selections of k columns. `table` holds the rows the plan
// reads and must outlive it.
// The plan of a search (the fit ratio unless `mode` says otherwise), with the weights fitted
// on the first `fitted` observations (all of them by default).
inline plan::SearchPlan FitRatioPlan(const std::vector<std::vector<double>>& columns,
                               const std::vector<double>& targets, std::int32_t k,
                               plan::SearchTable& table, std::int32_t fitted = -1, std::int32_t mode = kScoreFitRatio) {
  table.columns = static_cast<std::int32_t>(columns.size());
  table.observations = static_cast<std::int32_t>(targets.size());
  table.columnFailed.assign(columns.size(), 0);
  table.targets = targets;
  for (std::size_t obs = 0; obs < targets.size(); ++obs)
    for (const auto& c : columns) table.values.push_back(c[obs]);
  plan::SearchPlan plan;
  plan.n = table.columns;
  plan.N = table.observations;
  plan.k = k;
  plan.mode = mode;
  plan::BuildPlan(plan, table);
  plan::BuildSums(plan, table, fitted < 0 ? plan.N : fitted, nullptr);
  return plan;
}

// Employment against six economic series, 1947 … 1962: the columns are nearly collinear
// and far from zero (the last is the year itself). Row: the target, then the six series.
inline constexpr double kLongleyRows[16][7] = {
    {60323, 83.0, 234289, 2356, 1590, 107608, 1947},  {61122, 88.5, 259426, 2325, 1456, 108632, 1948},
    {60171, 88.2, 258054, 3682, 1616, 109773, 1949},  {61187, 89.5, 284599, 3351, 1650, 110929, 1950},
    {63221, 96.2, 328975, 2099, 3099, 112075, 1951},  {63639, 98.1, 346999, 1932, 3594, 113270, 1952},
    {64989, 99.0, 365385, 1870, 3547, 115094, 1953},  {63761, 100.0, 363112, 3578, 3350, 116219, 1954},
    {66019, 101.2, 397469, 2904, 3048, 117388, 1955}, {67857, 104.6, 419180, 2822, 2857, 118734, 1956},
    {68169, 108.4, 442769, 2936, 2798, 120445, 1957}, {66513, 110.8, 444546, 4681, 2637, 121950, 1958},
    {68655, 112.6, 482704, 3813, 2552, 123366, 1959}, {69564, 114.2, 502601, 3931, 2514, 125368, 1960},
    {69331, 115.7, 518173, 4806, 2572, 127852, 1961}, {70551, 116.9, 554894, 4007, 2827, 130081, 1962}};

}  // namespace tarnix::testing
