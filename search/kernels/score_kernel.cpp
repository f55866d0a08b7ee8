#include "search/kernels/score_kernel.h"

#include "search/kernels/lane_pair.h"

namespace tarnix::kernels {

using lanes::Pair;

namespace {

// Lane pairs worked on together: enough independent sums to hide the adder's latency,
// few enough to stay in registers (eight on i686, sixteen on x86-64).
constexpr int kPairsPerBlock = sizeof(void*) == 8 ? 4 : 2;

template <int V, ScoreKind K, bool kMiddle>
void ScoreBlock(const ScoreRows& rows, std::int32_t begin, std::int32_t end, const LaneColumns& c,
                int firstPair, const double* weights, std::size_t weightStride, double* sums) {
  Pair sum[V];
  for (int v = 0; v < V; ++v) sum[v] = lanes::Load(sums + 2 * v);
  std::int32_t middle[V], last[V];
  for (int v = 0; v < V; ++v) {
    middle[v] = kMiddle ? c.middle[firstPair + v] : 0;
    last[v] = c.last[firstPair + v];
  }
  const int prefixCount = c.prefixCount;
  const std::int32_t* prefix = c.prefix;
  const double* middleWeights = weights + static_cast<std::size_t>(prefixCount + 1) * weightStride;
  const double* lastWeights = weights + static_cast<std::size_t>(prefixCount + (kMiddle ? 2 : 1)) * weightStride;
  const Pair mean = lanes::Broadcast(rows.mean);
  const Pair hundred = lanes::Broadcast(100.0);
  for (std::int32_t t = begin; t < end; ++t) {
    const double* row = rows.values + static_cast<std::size_t>(t) * rows.stride;
    Pair f[V];
    for (int v = 0; v < V; ++v) f[v] = lanes::Load(weights + 2 * v);
    for (int p = 0; p < prefixCount; ++p) {
      const Pair x = lanes::Broadcast(row[prefix[p]]);
      const double* w = weights + static_cast<std::size_t>(p + 1) * weightStride;
      for (int v = 0; v < V; ++v) f[v] = x * lanes::Load(w + 2 * v) + f[v];
    }
    if constexpr (kMiddle) {
      for (int v = 0; v < V; ++v) f[v] = lanes::Broadcast(row[middle[v]]) * lanes::Load(middleWeights + 2 * v) + f[v];
    }
    for (int v = 0; v < V; ++v) f[v] = lanes::Load(row + last[v]) * lanes::Load(lastWeights + 2 * v) + f[v];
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

template <ScoreKind K, bool kMiddle>
void ScorePairs(const ScoreRows& rows, std::int32_t begin, std::int32_t end, const LaneColumns& c,
                const double* weights, std::size_t weightStride, double* sums) {
  int q = 0;
  while (q < c.pairs) {
    const int left = c.pairs - q;
    const double* w = weights + 2 * q;
    if (left >= kPairsPerBlock) {
      ScoreBlock<kPairsPerBlock, K, kMiddle>(rows, begin, end, c, q, w, weightStride, sums + 2 * q);
      q += kPairsPerBlock;
    } else if (left >= 2) {
      ScoreBlock<2, K, kMiddle>(rows, begin, end, c, q, w, weightStride, sums + 2 * q);
      q += 2;
    } else {
      ScoreBlock<1, K, kMiddle>(rows, begin, end, c, q, w, weightStride, sums + 2 * q);
      q += 1;
    }
  }
}

template <ScoreKind K>
void ScoreKindPairs(const ScoreRows& rows, std::int32_t begin, std::int32_t end, const LaneColumns& c,
                    const double* weights, std::size_t weightStride, double* sums) {
  if (c.middle != nullptr) {
    ScorePairs<K, true>(rows, begin, end, c, weights, weightStride, sums);
  } else {
    ScorePairs<K, false>(rows, begin, end, c, weights, weightStride, sums);
  }
}

}  // namespace

void AccumulateScores(ScoreKind kind, const ScoreRows& rows, std::int32_t begin, std::int32_t end,
                      const LaneColumns& columns, const double* weights, std::size_t weightStride,
                      double* sums) {
  if (rows.last != nullptr && end == rows.count && begin < end) {
    // The rows before the last where they lie, then the last from its copy: each lane's sum
    // goes on in observation order, so it gets the same bits.
    AccumulateScores(kind, ScoreRows{rows.values, rows.stride, rows.targets, rows.count, rows.mean, nullptr},
                     begin, end - 1, columns, weights, weightStride, sums);
    const double* lastTarget = rows.targets != nullptr ? rows.targets + (rows.count - 1) : nullptr;
    const ScoreRows last{rows.last, rows.stride, lastTarget, 1, rows.mean, nullptr};
    AccumulateScores(kind, last, 0, 1, columns, weights, weightStride, sums);
    return;
  }
  switch (kind) {
    case ScoreKind::kRatio:
      ScoreKindPairs<ScoreKind::kRatio>(rows, begin, end, columns, weights, weightStride, sums);
      break;
    case ScoreKind::kAbsoluteError:
      ScoreKindPairs<ScoreKind::kAbsoluteError>(rows, begin, end, columns, weights, weightStride, sums);
      break;
    case ScoreKind::kPercentError:
      ScoreKindPairs<ScoreKind::kPercentError>(rows, begin, end, columns, weights, weightStride, sums);
      break;
    case ScoreKind::kNone:
      break;
  }
}

}  // namespace tarnix::kernels
