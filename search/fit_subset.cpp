#include "search/fit_subset.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/numeric_rules.h"
#include "engine/regression.h"
#include "engine/row_matrix.h"

namespace tarnix {

double ScoreFromSums(std::int32_t mode, double ssr, double sst, double sae, double spe, std::int32_t N) {
  double score = kNoScore;
  switch (mode) {
    case kScoreFitRatio:
      FitRatio(ssr, sst, score);
      break;
    case kScoreMeanAbsoluteError:
      score = 0.0;
      if (sae > 0.0 && N > 0) score = sae / N;
      break;
    case kScoreMeanPercentError:
      if (spe > 0.0 && N > 0) score = spe / N;
      break;
    case kScoreSumAbsoluteError:
    case kScoreSumAbsoluteErrorHigh:
      score = sae;
      break;
    default:
      break;
  }
  return score;
}

int FitSubset(SearchMembers& members, const double* const* rows, std::int32_t k,
              std::int32_t N, const double* targets, double* weights, double& score,
              double* forecasts, double& fraction) {
  score = kNoScore;
  members.weightList.clear();
  members.weightList.shrink_to_fit();
  if (!(fraction <= 1.0)) fraction = 1.0;
  // Refused unless k + 1 ≤ N × fraction; a product that is not a number refuses too.
  const double share = static_cast<double>(N) * fraction;
  if (k < 0 || N < 0 || !(static_cast<double>(k) + 1.0 <= share)) return 0;
  // Now 1 ≤ k + 1 ≤ share ≤ N, so the truncation is in range.
  const int fitted = static_cast<int>(share);

  CRowMatrix X;
  AllocateMatrix(X, k + 1, N + 1);
  std::vector<double> Y(static_cast<std::size_t>(N) + 1, 0.0);
  for (int j = 0; j < k; ++j)
    for (int obs = 0; obs < N; ++obs) X[j + 1][obs + 1] = rows[obs][j];
  double sum = 0.0;
  for (int obs = 0; obs < N; ++obs) {
    Y[static_cast<std::size_t>(obs) + 1] = targets[obs];
    sum = sum + targets[obs];
  }
  const double mean = N != 0 ? sum / N : 0.0;

  std::vector<double> coefficients;
  if (LeastSquares(X, Y.data(), coefficients, k, fitted) == 0) return 0;
  for (int i = 0; i <= k; ++i) weights[i] = coefficients[static_cast<std::size_t>(i)];

  std::vector<double> x(static_cast<std::size_t>(k) + 1, 0.0);
  double ssr = 0.0, sst = 0.0, sae = 0.0, spe = 0.0;
  for (int obs = 0; obs < N; ++obs) {
    for (int j = 0; j < k; ++j) x[static_cast<std::size_t>(j)] = X[j + 1][obs + 1];
    double f = 0.0;
    LinearForecast(x.data(), k, weights, f);
    forecasts[obs] = f;
    const double t = targets[obs];
    const double d = f - mean;
    ssr = d * d + ssr;
    const double e = t - mean;
    sst = e * e + sst;
    const double a = std::fabs(f - t);
    sae = a + sae;
    if (a > 0.0 && t > 0.0) spe = a / t * 100.0 + spe;
  }
  members.checkValue = 0.0;
  score = ScoreFromSums(members.scoreMode, ssr, sst, sae, spe, N);
  return 1;
}

}  // namespace tarnix
