/*
 * Fits and scores one k-column selection after another by least squares and keeps the best. The
 * search loads a selection's elements and targets into local buffers, and the fit turns them into
 * weights, forecasts and a score. An improvement is written to the caller's arrays at once, while
 * the winning column numbers follow after the last selection. The members bring in the score mode
 * and carry out the check value.
 */
#include "literal_baseline.h"

#include <cmath>
#include <vector>

#include "engine/regression.h"
#include "engine/row_matrix.h"
#include "literal_expansion.h"
#include "search/combination.h"
#include "search/fit_subset.h"

namespace tarnix::bench {

namespace {

// The subset fit with the normal equations written out and the literal inverse.
int BaselineFit(SearchMembers& members, const std::vector<std::vector<double>>& rows, int k, int N,
                const std::vector<double>& y, std::vector<double>& weights, double& score,
                std::vector<double>& forecasts, double& fraction) {
  score = kNoScore;
  members.weightList.clear();
  // The negated test also catches NaN, so NaN and shares above 1 both become 1.
  if (!(fraction <= 1.0)) fraction = 1.0;
  const double share = static_cast<double>(N) * fraction;
  // The fit needs at least as many observations as parameters. With k = 4, N = 5 and fraction 0.8
  // the share is 4, below 5, and the selection is rejected. A share of 9.6 is cut to 9 fitted
  // observations.
  if (!(k + 1.0 <= share)) return 0;
  const int m = static_cast<int>(share);
  // Design rows: 0 the constant, j + 1 the j-th selected column.
  auto x = [&](int row, int obs) { return row == 0 ? 1.0 : rows[static_cast<std::size_t>(obs)][static_cast<std::size_t>(row - 1)]; };
  CRowMatrix P, Q;
  AllocateMatrix(P, k + 1, k + 1);
  // Indexed from 1 like the matrices, hence k + 2 elements with slot 0 unused.
  std::vector<double> b(static_cast<std::size_t>(k) + 2, 0.0);
  for (int i = 1; i <= k + 1; ++i) {
    // Keep the order of these additions: the benchmark compares the final score with the fast
    // route bit for bit, and another order can round differently.
    double s = 0.0;
    for (int t = 0; t < m; ++t) s = s + y[static_cast<std::size_t>(t)] * x(i - 1, t);
    b[static_cast<std::size_t>(i)] = s;
    for (int j = 1; j <= k + 1; ++j) {
      double p = 0.0;
      for (int t = 0; t < m; ++t) p = p + x(j - 1, t) * x(i - 1, t);
      P[i][j] = p;
    }
  }
  // A rejected matrix leaves weights and forecasts as the previous selection left them, so the
  // caller may use them only after a return of 1.
  if (reference::LiteralInvert(P, Q) == 0) return 0;
  for (int r = 0; r <= k; ++r) {
    double s = 0.0;
    // Q counts from 1 and weights from 0: weight 0 is the intercept, weight r belongs to selected
    // column r - 1.
    for (int c = 1; c <= k + 1; ++c) s = s + Q[r + 1][c] * b[static_cast<std::size_t>(c)];
    weights[static_cast<std::size_t>(r)] = s;
  }
  double sum = 0.0;
  // The mean and the sums below run over all N observations, the held-out ones included, not just
  // the m fitted.
  for (int t = 0; t < N; ++t) sum = sum + y[static_cast<std::size_t>(t)];
  const double mean = sum / N;
  double ssr = 0, sst = 0, sae = 0, spe = 0;
  for (int t = 0; t < N; ++t) {
    double f = 0.0;
    LinearForecast(rows[static_cast<std::size_t>(t)].data(), k, weights.data(), f);
    forecasts[static_cast<std::size_t>(t)] = f;
    const double d = f - mean, e = y[static_cast<std::size_t>(t)] - mean, a = std::fabs(f - y[static_cast<std::size_t>(t)]);
    ssr = d * d + ssr;
    sst = e * e + sst;
    sae = a + sae;
    // Only positive targets enter the percentage sum, which also avoids dividing by zero. A
    // forecast of 12 for a target of 10 adds 20.
    if (a > 0.0 && y[static_cast<std::size_t>(t)] > 0.0) spe = a / y[static_cast<std::size_t>(t)] * 100.0 + spe;
  }
  members.checkValue = 0.0;
  score = ScoreFromSums(members.scoreMode, ssr, sst, sae, spe, N);
  return 1;
}

}  // namespace

SearchOutcome LiteralBaselineSearch(SearchMembers& members, MethodArrays& arrays, std::int32_t n,
                                    std::int32_t N, std::int32_t k, double fraction) {
  const SearchOutcome failed{kSearchFailed, false, 0.0};
  if (k <= 0) return failed;
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(N) + 1, std::vector<double>(static_cast<std::size_t>(k), 0.0));
  std::vector<double> y(static_cast<std::size_t>(N)), weights(static_cast<std::size_t>(k) + 1), forecasts(static_cast<std::size_t>(N));
  std::vector<std::int32_t> current, best;
  for (std::int32_t i = 0; i < k; ++i) current.push_back(i);
  best = current;
  double rMax = StartingScore(members.scoreMode);
  bool anyFitted = false;
  do {
    // A refused element ends the whole search as failed, though forecasts and weights stored for
    // an earlier improvement stay in the caller's arrays.
    for (std::int32_t obs = 0; obs < N; ++obs)
      for (std::int32_t p = 0; p < k; ++p)
        if (!arrays.FetchInput(current[static_cast<std::size_t>(p)], obs, rows[static_cast<std::size_t>(obs)][static_cast<std::size_t>(p)])) return failed;
    for (std::int32_t i = 0; i < N; ++i)
      if (!arrays.FetchTarget(i, y[static_cast<std::size_t>(i)])) return failed;
    double score = kNoScore;
    if (BaselineFit(members, rows, k, N, y, weights, score, forecasts, fraction) == 1) {
      anyFitted = true;
      if (IsBetterScore(members.scoreMode, score, rMax)) {
        // Stored now because the next selection overwrites the local buffers.
        for (std::int32_t i = 0; i < N; ++i) arrays.StoreForecast(i, forecasts[static_cast<std::size_t>(i)]);
        for (std::int32_t i = 0; i <= k; ++i) arrays.StoreWeight(i, weights[static_cast<std::size_t>(i)]);
        rMax = score;
        best = current;
      }
    }
  } while (NextCombination(current, n) == 1);
  // If nothing was fitted, best is still the first selection, columns 0 to k - 1.
  for (std::size_t i = 0; i < best.size(); ++i) arrays.StoreColumnNumber(static_cast<std::int32_t>(i), best[i]);
  return SearchOutcome{anyFitted ? rMax : kNothingFitted, true, members.checkValue};
}

}  // namespace tarnix::bench
