#include "search/plan/search_plan.h"

#include <algorithm>
#include <cmath>

#include "engine/normal_sums.h"
#include "engine/numeric_rules.h"
#include "search/kernels/pair_solve.h"
#include "search/search_members.h"
#include "search/plan/storage_size.h"

namespace tarnix::plan {

namespace {

void Mirror(std::vector<double>& g, std::size_t w) {
  for (std::size_t i = 0; i < w; ++i)
    for (std::size_t j = 0; j < i; ++j) g[i * w + j] = g[j * w + i];
}

}  // namespace

void BuildPlan(SearchPlan& plan, const SearchTable& table) {
  const std::size_t n = static_cast<std::size_t>(plan.n);
  const std::size_t N = static_cast<std::size_t>(plan.N);
  plan.stride = n;
  plan.rows = table.Cells();
  plan.lastRow.assign(n + 1, 0.0);
  if (N > 0) std::copy_n(plan.rows + (N - 1) * n, n, plan.lastRow.data());

  double sum = 0.0;
  for (double t : table.targets) sum = sum + t;
  const double mean = sum / plan.N;
  double sst = 0.0;
  for (double t : table.targets) {
    const double e = t - mean;
    sst = e * e + sst;
  }
  plan.sst = sst;

  plan.scored = kernels::ScoreRows{plan.rows, plan.stride, table.targets.data(), plan.N, mean,
                          N > 0 ? plan.lastRow.data() : nullptr};
  switch (plan.mode) {
    case kScoreFitRatio:
      plan.kind = ZeroOrNaN(sst) ? kernels::ScoreKind::kNone : kernels::ScoreKind::kRatio;
      plan.ratioBound = plan.kind == kernels::ScoreKind::kRatio;
      break;
    case kScoreMeanAbsoluteError:
    case kScoreSumAbsoluteError:
      plan.kind = kernels::ScoreKind::kAbsoluteError;
      plan.partialExit = true;
      break;
    case kScoreSumAbsoluteErrorHigh:
      plan.kind = kernels::ScoreKind::kAbsoluteError;
      break;
    case kScoreMeanPercentError: {
      // Only observations with a target above 0 add to the sum; the others need no forecast.
      std::size_t positive = 0;
      for (double t : table.targets) positive += t > 0.0;
      if (positive == 0) {
        plan.kind = kernels::ScoreKind::kNone;
        break;
      }
      plan.kind = kernels::ScoreKind::kPercentError;
      if (positive < N) {
        // A copy of their own, each row with the 0.0 after it that the kernel reads.
        const std::size_t width = n + 1;
        plan.positiveRows.assign(StorageCount(width, positive), 0.0);
        plan.positiveTargets.reserve(positive);
        double* out = plan.positiveRows.data();
        for (std::size_t t = 0; t < N; ++t) {
          if (!(table.targets[t] > 0.0)) continue;
          std::copy_n(plan.rows + t * plan.stride, n, out);
          out += width;
          plan.positiveTargets.push_back(table.targets[t]);
        }
        plan.scored = kernels::ScoreRows{plan.positiveRows.data(), width, plan.positiveTargets.data(),
                                static_cast<std::int32_t>(positive), mean};
      }
      break;
    }
    default:
      plan.kind = kernels::ScoreKind::kNone;
      break;
  }

  if (plan.partialExit) {
    bool finite = true;
    plan.columnMax.assign(n, 0.0);
    plan.columnAbsSum.assign(n, 0.0);
    for (std::int32_t t = 0; t < plan.scored.count && finite; ++t) {
      const double* row = plan.scored.values + static_cast<std::size_t>(t) * plan.scored.stride;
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
  const double solve = order <= kernels::kPairSolveMaxOrder ? 2.0 * order * order * static_cast<double>(1 << order)
                                                   : 4.0 * order * order * order;
  const double scoring = plan.kind == kernels::ScoreKind::kNone ? 0.0 : (plan.k + 4.0) * plan.scored.count;
  plan.workPerSelection = solve + scoring;
}

double SumsWork(const SearchPlan& plan, std::int32_t fitted) {
  const double w = plan.n + 2.0;
  return w * w * 0.5 * (plan.ratioBound || plan.partialExit ? plan.N : fitted);
}

namespace {

// Observations of the sums per block: each block's rows v = (1.0, x_0 … x_{n−1}, target)
// are laid out once, w doubles each, and added to the sums of every entry (working
// storage of a block, not a copy of the table).
constexpr std::size_t kSumBlock = 256;
// With a pool, fewer and larger blocks: the pool takes every block in one batch.
constexpr std::size_t kPoolBlocks = 32;

// Adds observations [first, last) to `gram` (entry rows 0 … n, the target's own row is
// never used), a block at a time, in observation order: each entry gets exactly the
// additions of one pass over all the rows in order.
void AddObservations(double* gram, const SearchTable& table, std::size_t n, std::size_t first,
                     std::size_t last, std::vector<double>& block, std::size_t blockRows, threads::WorkerPool* pool) {
  const std::size_t w = n + 2;
  const double* cells = table.Cells();
  constexpr std::size_t kEntryRows = 4;  // entry rows per task of the pool
  for (std::size_t t0 = first; t0 < last; t0 += blockRows) {
    const std::size_t count = std::min(blockRows, last - t0);
    for (std::size_t t = 0; t < count; ++t) {
      double* v = block.data() + t * w;
      v[0] = 1.0;
      std::copy_n(cells + (t0 + t) * n, n, v + 1);
      v[n + 1] = table.targets[t0 + t];
    }
    if (pool) {
      pool->Run((n + 1 + kEntryRows - 1) / kEntryRows, [&](std::size_t i, int) {
        AccumulateNormalSums(gram, block.data(), w, count, i * kEntryRows, std::min(i * kEntryRows + kEntryRows, n + 1));
      });
    } else {
      AccumulateNormalSums(gram, block.data(), w, count, 0, n + 1);
    }
  }
}

}  // namespace

void BuildSums(SearchPlan& plan, const SearchTable& table, std::int32_t fitted, threads::WorkerPool* pool) {
  const std::size_t n = static_cast<std::size_t>(plan.n);
  const std::size_t w = n + 2;
  const std::int32_t N = plan.N;
  plan.gramStride = w;
  plan.fitted = fitted;
  plan.fitGram.assign(StorageCount(w, w), 0.0);
  // The sums over all observations go on from those over the fitted ones: the same
  // additions in the same order. Mode 0's bound and the held-out factor of the bound routes
  // (modes 0, 1 and 3) take them.
  const bool fullToo = (plan.ratioBound || plan.partialExit) && fitted < N;
  const std::size_t rows = static_cast<std::size_t>(fullToo ? N : fitted);
  const std::size_t blockRows =
      pool ? std::max(kSumBlock, (rows + kPoolBlocks - 1) / kPoolBlocks) : kSumBlock;
  std::vector<double> block(StorageCount(w, std::min(blockRows, std::max<std::size_t>(rows, 1))));
  AddObservations(plan.fitGram.data(), table, n, 0, static_cast<std::size_t>(fitted), block, blockRows, pool);
  if (fullToo) {
    plan.fullGram.assign(StorageCount(w, w), 0.0);
    for (std::size_t i = 0; i <= n; ++i)
      std::copy_n(plan.fitGram.data() + i * w + i, w - i, plan.fullGram.data() + i * w + i);
    AddObservations(plan.fullGram.data(), table, n, static_cast<std::size_t>(fitted), static_cast<std::size_t>(N),
                    block, blockRows, pool);
  }
  Mirror(plan.fitGram, w);
  if (fullToo) Mirror(plan.fullGram, w);
  if (plan.ratioBound) {
    const double* g = fullToo ? plan.fullGram.data() : plan.fitGram.data();
    plan.norms.resize(w);
    for (std::size_t i = 0; i < w; ++i) plan.norms[i] = std::sqrt(g[i * w + i]);
    plan.boundSums = kernels::RatioBoundSums{g, w, plan.norms.data(), N, plan.scored.mean};
    kernels::RatioBoundTerms(plan.boundSums, plan.k);
  }
}

}  // namespace tarnix::plan
