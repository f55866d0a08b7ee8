#include "search/score_kernel.h"

#include "search/lane_pair.h"

namespace tarnix {

using lanes::Pair;

namespace {

// Lane pairs worked on together: enough independent sums to hide the adder's latency,
// few enough to stay in registers (eight on i686, sixteen on x86-64).
constexpr int kPairsPerBlock = sizeof(void*) == 8 ? 4 : 2;

template <int V, ScoreKind K>
void ScoreBlock(const ScoreRows& rows, std::int32_t begin, std::int32_t end,
                const std::int32_t* prefix, int prefixCount, std::int32_t column,
                const double* weights, std::size_t weightStride, double* sums) {
  Pair sum[V];
  for (int v = 0; v < V; ++v) sum[v] = lanes::Load(sums + 2 * v);
  const Pair mean = lanes::Broadcast(rows.mean);
  const Pair hundred = lanes::Broadcast(100.0);
  const double* lastWeights = weights + static_cast<std::size_t>(prefixCount + 1) * weightStride;
  for (std::int32_t t = begin; t < end; ++t) {
    const double* row = rows.values + static_cast<std::size_t>(t) * rows.stride;
    Pair f[V];
    for (int v = 0; v < V; ++v) f[v] = lanes::Load(weights + 2 * v);
    for (int p = 0; p < prefixCount; ++p) {
      const Pair x = lanes::Broadcast(row[prefix[p]]);
      const double* w = weights + static_cast<std::size_t>(p + 1) * weightStride;
      for (int v = 0; v < V; ++v) f[v] = x * lanes::Load(w + 2 * v) + f[v];
    }
    for (int v = 0; v < V; ++v) f[v] = lanes::Load(row + column + 2 * v) * lanes::Load(lastWeights + 2 * v) + f[v];
    if constexpr (K == ScoreKind::kRatio) {
      for (int v = 0; v < V; ++v) {
        const Pair d = f[v] - mean;
        sum[v] = d * d + sum[v];
      }
    } else if constexpr (K == ScoreKind::kAbsoluteError) {
      const Pair target = lanes::Broadcast(rows.targets[t]);
      for (int v = 0; v < V; ++v) sum[v] = lanes::Abs(f[v] - target) + sum[v];
    } else if constexpr (K == ScoreKind::kPercentError) {
      // A lane whose error is not above 0 adds +0.0, which leaves its sum as it was: the
      // sum starts at +0.0 and only ever gains terms that are not negative.
      const Pair target = lanes::Broadcast(rows.targets[t]);
      for (int v = 0; v < V; ++v) {
        const Pair e = lanes::Abs(f[v] - target);
        sum[v] = lanes::KeepWhere(lanes::GreaterThanZeroMask(e), e / target * hundred) + sum[v];
      }
    }
  }
  for (int v = 0; v < V; ++v) lanes::Store(sums + 2 * v, sum[v]);
}

template <ScoreKind K>
void ScoreLanes(const ScoreRows& rows, std::int32_t begin, std::int32_t end, const std::int32_t* prefix,
                int prefixCount, std::int32_t firstColumn, const double* weights,
                std::size_t weightStride, int lanes, double* sums) {
  int l = 0;
  while (l < lanes) {
    const int pairs = (lanes - l) / 2;
    const std::int32_t column = firstColumn + l;
    if (pairs >= kPairsPerBlock) {
      ScoreBlock<kPairsPerBlock, K>(rows, begin, end, prefix, prefixCount, column, weights + l, weightStride, sums + l);
      l += 2 * kPairsPerBlock;
    } else if (pairs >= 2) {
      ScoreBlock<2, K>(rows, begin, end, prefix, prefixCount, column, weights + l, weightStride, sums + l);
      l += 4;
    } else {
      ScoreBlock<1, K>(rows, begin, end, prefix, prefixCount, column, weights + l, weightStride, sums + l);
      l += 2;
    }
  }
}

}  // namespace

void AccumulateScores(ScoreKind kind, const ScoreRows& rows, std::int32_t begin, std::int32_t end,
                      const std::int32_t* prefix, int prefixCount, std::int32_t firstColumn,
                      const double* weights, std::size_t weightStride, int lanes, double* sums) {
  switch (kind) {
    case ScoreKind::kRatio:
      ScoreLanes<ScoreKind::kRatio>(rows, begin, end, prefix, prefixCount, firstColumn, weights, weightStride, lanes, sums);
      break;
    case ScoreKind::kAbsoluteError:
      ScoreLanes<ScoreKind::kAbsoluteError>(rows, begin, end, prefix, prefixCount, firstColumn, weights, weightStride, lanes, sums);
      break;
    case ScoreKind::kPercentError:
      ScoreLanes<ScoreKind::kPercentError>(rows, begin, end, prefix, prefixCount, firstColumn, weights, weightStride, lanes, sums);
      break;
    case ScoreKind::kNone:
      break;
  }
}

}  // namespace tarnix
