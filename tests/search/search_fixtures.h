// Shared pieces of the search tests: row tables from columns, member state with markers,
// bit comparison, and a small deterministic generator.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "search/search_members.h"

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

 private:
  std::uint64_t state_;
};

}  // namespace tarnix::testing
