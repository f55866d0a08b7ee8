// Changes of the columns before a fit (centring, rescaling) and the way back: the
// coefficients of the changed model carried to the published columns, so that every
// route is judged against the same certified values.
#pragma once

#include <string>
#include <vector>

#include "reference_data.h"

namespace tarnix {
namespace accuracy {

// Every published predictor x becomes (x − shift) / scale and the target y becomes
// y / targetScale; a polynomial model then takes the powers of the new x.
struct ColumnChange {
  std::string label;
  std::vector<double> shift;  // one per published predictor column
  std::vector<double> scale;
  double targetScale = 1.0;
};

// The published columns, unchanged.
ColumnChange Unchanged(const ReferenceData& data);

// The changes the benchmark tries on a data set, Unchanged first: for polynomial models
// x − mean, x / max|x| and (x − mean) / max|x − mean|; for linear models every column
// − its mean, every column and y scaled by a power of ten, both together, and for
// Longley its year column − 2000 alone.
std::vector<ColumnChange> ColumnChangesFor(const ReferenceData& data);

// The fit's input columns after the change, design[column][obs] (the powers x … x^d of
// the changed x for a polynomial model; no intercept column), and its target.
void BuildDesign(const ReferenceData& data, const ColumnChange& change,
                 std::vector<std::vector<double>>& design, std::vector<double>& target);

// Coefficients of the changed model (intercept first) expressed for the published
// columns and target, worked out in long double so that the way back adds no error
// worth counting to what the fit made.
std::vector<double> ToPublishedBasis(const ReferenceData& data, const ColumnChange& change,
                                     const std::vector<double>& changed);

}  // namespace accuracy
}  // namespace tarnix
