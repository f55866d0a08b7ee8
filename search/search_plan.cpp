#include "search/search_plan.h"

#include <algorithm>
#include <cmath>

#include "engine/normal_sums.h"
#include "engine/numeric_rules.h"
#include "search/pair_solve.h"
#include "search/search_members.h"
#include "search/storage_size.h"

namespace tarnix {

namespace {

void Mirror(std::vector<double>& g, std::size_t w) {
  for (std::size_t i = 0; i < w; ++i)
    for (std::size_t j = 0; j < i; ++j) g[i * w + j] = g[j * w + i];
}

}  // namespace

void BuildPlan(SearchPlan& plan, const SearchTable& table) {
  const std::size_t n = static_cast<std::size_t>(plan.n);
  const std::size_t N = static_cast<std::size_t>(plan.N);
  plan.stride = n + 1;
  plan.rows.assign(StorageCount(plan.stride, N), 0.0);
  for (std::size_t t = 0; t < N; ++t)
    std::copy_n(table.values.data() + t * n, n, plan.rows.data() + t * plan.stride);

  double sum = 0.0;
  for (double t : table.targets) sum = sum + t;
  const double mean = sum / plan.N;
  double sst = 0.0;
  for (double t : table.targets) {
    const double e = t - mean;
    sst = e * e + sst;
  }
  plan.sst = sst;

  plan.scored = ScoreRows{plan.rows.data(), plan.stride, table.targets.data(), plan.N, mean};
  switch (plan.mode) {
    case kScoreFitRatio:
      plan.kind = ZeroOrNaN(sst) ? ScoreKind::kNone : ScoreKind::kRatio;
      plan.ratioBound = plan.kind == ScoreKind::kRatio;
      break;
    case kScoreMeanAbsoluteError:
    case kScoreSumAbsoluteError:
      plan.kind = ScoreKind::kAbsoluteError;
      plan.partialExit = true;
      break;
    case kScoreSumAbsoluteErrorHigh:
      plan.kind = ScoreKind::kAbsoluteError;
      break;
    case kScoreMeanPercentError: {
      // Only observations with a target above 0 add to the sum; the others need no forecast.
      std::size_t positive = 0;
      for (double t : table.targets) positive += t > 0.0;
      if (positive == 0) {
        plan.kind = ScoreKind::kNone;
        break;
      }
      plan.kind = ScoreKind::kPercentError;
      if (positive < N) {
        plan.positiveRows.reserve(StorageCount(plan.stride, positive));
        for (std::size_t t = 0; t < N; ++t) {
          if (!(table.targets[t] > 0.0)) continue;
          const double* row = plan.rows.data() + t * plan.stride;
          plan.positiveRows.insert(plan.positiveRows.end(), row, row + plan.stride);
          plan.positiveTargets.push_back(table.targets[t]);
        }
        plan.scored = ScoreRows{plan.positiveRows.data(), plan.stride, plan.positiveTargets.data(),
                                static_cast<std::int32_t>(positive), mean};
      }
      break;
    }
    default:
      plan.kind = ScoreKind::kNone;
      break;
  }

  if (plan.partialExit) {
    bool finite = true;
    plan.columnMax.assign(n, 0.0);
    plan.columnAbsSum.assign(n, 0.0);
    for (std::int32_t t = 0; t < plan.scored.count && finite; ++t) {
      const double* row = plan.scored.values + static_cast<std::size_t>(t) * plan.stride;
      finite = std::isfinite(plan.scored.targets[t]);
      plan.targetAbsSum = plan.targetAbsSum + std::fabs(plan.scored.targets[t]);
      for (std::size_t c = 0; c < n; ++c) {
        finite = finite && std::isfinite(row[c]);
        plan.columnMax[c] = std::max(plan.columnMax[c], std::fabs(row[c]));
        plan.columnAbsSum[c] = plan.columnAbsSum[c] + std::fabs(row[c]);
      }
    }
    plan.partialExit = finite;
    plan.errorPlanes = finite;
  }

  const int order = plan.k + 1;
  const double solve = order <= kPairSolveMaxOrder ? 2.0 * order * order * static_cast<double>(1 << order)
                                                   : 4.0 * order * order * order;
  const double scoring = plan.kind == ScoreKind::kNone ? 0.0 : (plan.k + 4.0) * plan.scored.count;
  plan.workPerSelection = solve + scoring;
}

double SumsWork(const SearchPlan& plan, std::int32_t fitted) {
  const double w = plan.n + 2.0;
  return w * w * 0.5 * (plan.ratioBound ? plan.N : fitted);
}

void BuildSums(SearchPlan& plan, const SearchTable& table, std::int32_t fitted, WorkerPool* pool) {
  const std::size_t n = static_cast<std::size_t>(plan.n);
  const std::size_t w = n + 2;
  const std::int32_t N = plan.N;
  plan.gramStride = w;
  plan.fitted = fitted;
  plan.fitGram.assign(StorageCount(w, w), 0.0);
  // Each row: the constant, the columns, the target. The sums over all observations go
  // on from those over the fitted ones: the same additions in the same order.
  const bool fullToo = plan.ratioBound && fitted < N;
  const std::int32_t rows = fullToo ? N : fitted;
  std::vector<double> ext(StorageCount(w, static_cast<std::size_t>(rows)));
  for (std::int32_t t = 0; t < rows; ++t) {
    double* v = ext.data() + static_cast<std::size_t>(t) * w;
    v[0] = 1.0;
    std::copy_n(table.values.data() + static_cast<std::size_t>(t) * n, n, v + 1);
    v[n + 1] = table.targets[static_cast<std::size_t>(t)];
  }
  if (fullToo) plan.fullGram.assign(StorageCount(w, w), 0.0);
  // Blocks of rows (the target's own row is never used).
  auto accumulate = [&](std::size_t begin, std::size_t end) {
    AccumulateNormalSums(plan.fitGram.data(), ext.data(), w, static_cast<std::size_t>(fitted),
                         begin, end);
    if (!fullToo) return;
    for (std::size_t i = begin; i < end; ++i)
      std::copy_n(plan.fitGram.data() + i * w + i, w - i, plan.fullGram.data() + i * w + i);
    AccumulateNormalSums(plan.fullGram.data(), ext.data() + static_cast<std::size_t>(fitted) * w, w,
                         static_cast<std::size_t>(N - fitted), begin, end);
  };
  constexpr std::size_t kBlock = 4;
  if (pool) {
    pool->Run((n + 1 + kBlock - 1) / kBlock, [&](std::size_t i, int) {
      accumulate(i * kBlock, std::min(i * kBlock + kBlock, n + 1));
    });
  } else {
    accumulate(0, n + 1);
  }
  Mirror(plan.fitGram, w);
  if (fullToo) Mirror(plan.fullGram, w);
  if (plan.ratioBound) {
    const double* g = fullToo ? plan.fullGram.data() : plan.fitGram.data();
    plan.norms.resize(w);
    for (std::size_t i = 0; i < w; ++i) plan.norms[i] = std::sqrt(g[i * w + i]);
    plan.boundSums = RatioBoundSums{g, w, plan.norms.data(), N, plan.scored.mean};
  }
}

}  // namespace tarnix
