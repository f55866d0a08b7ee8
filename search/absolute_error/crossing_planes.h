// Planes with their crossings: lower bounds of the sum of absolute errors that the exact
// route computes for a selection, from its own weights. A plane is the signs s of some
// vector v (the residual of a fit near the selections it is meant for); where a selection's
// residual r changes sign against s, the plane's Σ s_i·r_i falls short of Σ |r_i| by
// 2·|r_i|. Those observations lie mostly where |v_i| is small: each plane keeps the
// `kCrossings` observations with the smallest |v_i|, and a selection's bound adds the
// exact shortfall at them, from its residual there:
//   Σ |r_i| ≥ Σ s_i·r_i + Σ_{i ∈ Q} (|r_i| − s_i·r_i).
// On heavy-tailed data, where the flips are what leave selections near the bar, this
// passes over most of them at O(k) a plane and O(k·kCrossings) for the correction. The
// rounding: docs/search/absolute-error-walk.md, "Crossings".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/plan/search_plan.h"
#include "search/scoring/pair_scoring.h"

namespace tarnix::absolute_error {

// Observations whose exact residual each plane's bound takes.
constexpr std::size_t kCrossings = 256;

class CrossingPlanes {
 public:
  explicit CrossingPlanes(const plan::SearchPlan& plan) : plan_(plan) {}

  // Adds the plane of the signs of v (one value per scored observation); a vector that
  // is not finite adds nothing.
  void Add(const std::vector<double>& v);
  std::size_t count() const { return targets_.size(); }

  // A value that the computed sum of absolute errors of weights w (weight p at
  // weights[p × stride], for the columns index[1 … k] − 1 after the constant, index[0] = 0)
  // provably does not fall below, from the planes in turn, largest plane first, at most
  // `tries` of them with their crossings, stopping above `stop`; −inf where none holds.
  double LowerBound(const std::size_t* index, const double* weights, std::size_t stride, double stop,
                    std::size_t tries, std::vector<double>& work) const;

 private:
  const plan::SearchPlan& plan_;
  std::vector<double> targets_;  // per plane: fl(Σ s_i·t_i)
  std::vector<double> columns_;  // per plane, n + 1 values: Σ s_i, then fl(Σ s_i·x_ij)
  std::vector<std::int32_t> crossings_;  // per plane, kCrossings (or N) observations
  std::vector<signed char> signs_;       // per plane, the signs at its crossings
  std::size_t perPlane_ = 0;
};

// One thread's test of selections against the planes with their crossings: the exact
// route's weights of the selection, then CrossingPlanes::LowerBound against the best
// exact score.
class CrossingCheck {
 public:
  CrossingCheck(const plan::SearchPlan& plan, const CrossingPlanes& planes) : plan_(plan), planes_(planes) {}
  // For the selections of the columns `leading` (k − 1 of them, ascending) and one of
  // lasts[0 … count − 1] (ascending, above them): above[a] = whether the one with lasts[a]
  // provably scores above `best` (an exact score above 0).
  void Check(const std::vector<std::int32_t>& leading, const std::int32_t* lasts, std::size_t count, double best,
             unsigned char* above);
  std::uint64_t passed() const { return passed_; }

 private:
  const plan::SearchPlan& plan_;
  const CrossingPlanes& planes_;
  scoring::PairScratch scratch_;
  std::vector<plan::LanePair> pairs_;
  std::vector<std::int32_t> prefix_;
  std::vector<std::size_t> index_;
  std::vector<double> work_;
  std::uint64_t passed_ = 0;
};

}  // namespace tarnix::absolute_error
