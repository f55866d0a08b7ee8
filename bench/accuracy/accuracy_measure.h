// One line of the accuracy table: a data set under one change of its columns, fitted by
// the engine's route and by Householder QR, each judged against the certified values.
#pragma once

#include <vector>

#include "column_change.h"
#include "reference_data.h"

namespace tarnix {
namespace accuracy {

struct RouteResult {
  bool solved = false;          // false: the route refused the system (singular)
  std::vector<double> weights;  // intercept first, for the published columns
  double lre = 0.0;             // worst coefficient's LRE (0.0 when not solved)
};

struct Measurement {
  RouteResult engine;  // exactly the component's fit: normal equations, cofactor inverse
  RouteResult qr;
  double ratio = 0.0;     // the engine's fit ratio (0.0 when not stored, as the component does)
  double ratioLre = 0.0;  // its LRE against the certified R-squared
};

// The engine's traced fit without a trace (FitAndScore), as a method call runs it.
RouteResult FitByEngine(const std::vector<std::vector<double>>& design,
                        const std::vector<double>& target, double& ratio);

// Householder QR on the same columns with a column of ones in front.
RouteResult FitByQr(const std::vector<std::vector<double>>& design, const std::vector<double>& target);

Measurement Measure(const ReferenceData& data, const ColumnChange& change);

}  // namespace accuracy
}  // namespace tarnix
