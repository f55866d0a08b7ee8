#include "accuracy_measure.h"

#include "engine/fit_and_score.h"
#include "householder_qr.h"
#include "log_relative_error.h"

namespace tarnix {
namespace accuracy {

RouteResult FitByEngine(const std::vector<std::vector<double>>& design,
                        const std::vector<double>& target, double& ratio) {
  const int m = static_cast<int>(design.size());
  const int n = static_cast<int>(target.size());
  std::vector<std::vector<double>> table(static_cast<std::size_t>(n), std::vector<double>(design.size()));
  std::vector<const double*> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) table[i][j] = design[j][i];
    rows[i] = table[i].data();
  }
  RouteResult r;
  r.weights.assign(static_cast<std::size_t>(m) + 1, 0.0);
  std::vector<double> forecasts(static_cast<std::size_t>(n));
  ratio = 0.0;
  r.solved = FitAndScore(rows.data(), m, n, target.data(), r.weights.data(), ratio,
                         forecasts.data(), nullptr, nullptr) == 1;
  return r;
}

RouteResult FitByQr(const std::vector<std::vector<double>>& design, const std::vector<double>& target) {
  std::vector<std::vector<double>> columns;
  columns.reserve(design.size() + 1);
  columns.emplace_back(target.size(), 1.0);
  columns.insert(columns.end(), design.begin(), design.end());
  RouteResult r;
  r.solved = SolveByHouseholderQr(std::move(columns), target, r.weights);
  return r;
}

Measurement Measure(const ReferenceData& data, const ColumnChange& change) {
  std::vector<std::vector<double>> design;
  std::vector<double> target;
  BuildDesign(data, change, design, target);
  Measurement m;
  m.engine = FitByEngine(design, target, m.ratio);
  m.qr = FitByQr(design, target);
  for (RouteResult* r : {&m.engine, &m.qr}) {
    if (!r->solved) continue;
    r->weights = ToPublishedBasis(data, change, r->weights);
    r->lre = MinLogRelativeError(r->weights, data.estimate);
  }
  m.ratioLre = m.engine.solved ? LogRelativeError(m.ratio, data.rSquared) : 0.0;
  return m;
}

}  // namespace accuracy
}  // namespace tarnix
