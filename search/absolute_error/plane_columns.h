// The planes of the absolute-error walk as columns of the centred sums: for a sign vector s
// (the signs of some selection's residual), its sums against every column and against the
// target, centred as the columns' sums are, and the margin M_p by which an entry read off
// them bounds a selection's computed sum of absolute errors from below
// (docs/search/absolute-error-walk.md, steps 1 to 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/bounds/score_error_bounds.h"
#include "search/plan/search_plan.h"

namespace tarnix::absolute_error {

// The elimination bound ε_E is written for this many plane columns beside the n columns
// and the target.
constexpr std::size_t kMostPlaneColumns = 64;

struct PlaneColumns {
  std::size_t count = 0;
  std::vector<double> columns;  // columns[p × n + j]: plane p against column j
  std::vector<double> target;   // plane p against the target
  std::vector<double> margin;   // M_p: the entry less M_p bounds the computed score from below
};

// c_p of step 2: a plane's computed sums, formed from c signs not 0 over N observations by
// differences from the first plane's, lie within c_p·√(c·P_jj) of the true ones.
double PlaneSumsShare(double N, double c);

// Forms the planes one by one and reads selections off them.
class PlaneSet {
 public:
  // `centred`: the centred sums (bounds::CentredSums); `bounds`: proven for them, with
  // bounds.centredEigen > 0.
  PlaneSet(const plan::SearchPlan& plan, const std::vector<double>& centred, const bounds::ScoreErrorBounds& bounds);

  // Whether the planes' error coefficient can be proven for these sums (φ below 1/2).
  bool Usable() const;

  // Adds the plane of the signs of `residuals` (N values), while there is room for one.
  void Add(const std::vector<double>& residuals);
  bool Full() const { return planes_.count >= kMostPlaneColumns; }

  // The selection's entries against planes [from, count) less their margins, the largest
  // (−inf when a pivot is not positive).
  double Reduce(const std::vector<std::int32_t>& cols, std::size_t from);

  // The multipliers of Reduce's elimination of the selection's columns (they do not depend
  // on the planes), k(k + 1)/2 of them into `factor`; false when a pivot is not positive.
  // `work`: the caller's scratch (so that threads may share the planes, read only).
  bool Factor(const std::vector<std::int32_t>& cols, double* factor, std::vector<double>& work) const {
    return Factor(cols.data(), cols.size(), factor, work);
  }
  // Reduce(cols, from) from the selection's Factor: the same operations on each plane's
  // column in the same order, so the same value, in O(k²) a plane.
  double ReduceFactored(const std::vector<std::int32_t>& cols, const double* factor, std::size_t from,
                        std::vector<double>& work) const {
    return ReduceFactored(cols.data(), cols.size(), factor, from, work);
  }
  // The same for the k columns at `cols` (a selection kept flat, among others).
  bool Factor(const std::int32_t* cols, std::size_t k, double* factor, std::vector<double>& work) const;
  double ReduceFactored(const std::int32_t* cols, std::size_t k, const double* factor, std::size_t from,
                        std::vector<double>& work) const;

  const PlaneColumns& planes() const { return planes_; }
  std::size_t count() const { return planes_.count; }

 private:
  // The centred sums of the selection's columns and the target, rows of width w (w ≥ k + 1,
  // the rest 0.0): the start of Reduce's and Factor's elimination.
  void LoadCentred(const std::int32_t* cols, std::size_t k, std::size_t w, std::vector<double>& A) const;

  // Δ/√(P_tt·c) of step 2 for a plane whose sums lie within cp·√(P_aa·P_bb) of the true
  // ones (cp ≥ c_S); +inf where φ is not below 1/2.
  double PlaneCoefficient(double cp) const;

  const plan::SearchPlan& plan_;
  const std::vector<double>& centred_;
  const bounds::ScoreErrorBounds& bounds_;
  double eliminationError_ = 0.0;  // ε_E
  // The first plane's signs, sums and count of signs not 0, which later planes' sums start
  // from.
  std::vector<signed char> refSigns_;
  std::vector<double> refSums_, planeSums_;
  double refCount_ = 0.0;
  PlaneColumns planes_;
  std::vector<double> reduceWork_;
};

}  // namespace tarnix::absolute_error
