// Lower bounds of the sum of absolute errors that the search computes for given weights,
// taken from a few sign vectors instead of a pass over the observations. For any s with
// |s_i| ≤ 1, Σ |t_i − f_i| ≥ Σ s_i·(t_i − f_i) = sᵀt − Σ_p (Xᵀs)_p·w_p (X the scored rows
// with the constant column, w the weights): with s the signs of the residuals of some
// fitted selection, a plane that touches the error sum at that selection's weights, and
// lies close below it wherever the forecasts are close to that selection's. Each plane
// keeps sᵀt and Xᵀs for every column, formed in one pass when it is added; a lane is then
// bounded in O(k) per plane. The rounding margin: docs/search/error-planes.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/plan/search_plan.h"

namespace tarnix::scoring {

// Lanes bounded, lanes passed over on a bound, planes formed (for benchmarks).
struct ErrorPlaneCounts {
  std::uint64_t tried = 0, pruned = 0, added = 0;
  void Add(const ErrorPlaneCounts& other) {
    tried += other.tried;
    pruned += other.pruned;
    added += other.added;
  }
};

// One thread's planes for one search (a plan with partialExit: finite rows and targets;
// the search uses them where plan.errorPlanes says).
// A lane is given by `index` (its k + 1 Gram indices: 0 for the constant, column + 1) and
// `weights` (weight p at weights[p × stride]); its forecasts must stay finite
// (|w₀| + Σ |w_p|·columnMax < kForecastLimit), as for the partial exits.
class ErrorPlanes {
 public:
  static constexpr std::size_t kMostPlanes = 48;

  // A value that the computed sum of absolute errors of the lane (observation order,
  // forecasts as LinearForecast forms them) provably does not fall below, from the best
  // plane; −inf without a usable one.
  double LowerBound(const plan::SearchPlan& plan, const std::size_t* index, const double* weights, std::size_t stride) const;

  // Whether some plane proves that the lane's score (the sum, ÷ N in mode 1) is ≥ best,
  // so that it cannot beat it. The plane that proved it is tried first next time.
  bool Prunes(const plan::SearchPlan& plan, const std::size_t* index, const double* weights, std::size_t stride, double best);

  // Whether a new plane is worth its pass now: planes may cost an eighth of the passes
  // over the observations they are meant to spare (a few are free).
  bool WantsPlane(const plan::SearchPlan& plan) const;
  // Forms the plane of the lane's residual signs; at the cap it replaces the plane that
  // proved nothing for longest.
  void Add(const plan::SearchPlan& plan, const std::size_t* index, const double* weights, std::size_t stride);
  // Lane-observations summed in full by the pass, for the budget of WantsPlane.
  void CountPass(const plan::SearchPlan& plan, double laneObservations);
  // What these planes did since they were made.
  const ErrorPlaneCounts& counts() const { return counts_; }

  std::size_t size() const { return targets_.size(); }

 private:
  double Margin(const plan::SearchPlan& plan, const std::size_t* index, const double* weights, std::size_t stride) const;
  double Evaluate(const plan::SearchPlan& plan, std::size_t plane, const std::size_t* index, const double* weights,
                  std::size_t stride, double margin) const;

  std::vector<double> targets_;  // per plane: fl(Σ s_i·t_i)
  std::vector<double> columns_;  // per plane, (n + 1) values: fl(Σ s_i), then fl(Σ s_i·x_ij)
  std::vector<std::uint64_t> stamps_;  // when each plane last proved something (or was formed)
  std::vector<double> signs_;
  std::size_t lastPruner_ = 0;
  std::uint64_t clock_ = 0;
  double passWork_ = 0.0, planeWork_ = 0.0;
  ErrorPlaneCounts counts_;
};

}  // namespace tarnix::scoring
