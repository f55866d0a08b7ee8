#include "search/scoring/pair_scoring.h"

#include <algorithm>
#include <cmath>

#include "engine/regression.h"
#include "search/fit_subset.h"
#include "search/kernels/lane_pair.h"
#include "search/kernels/pair_solve.h"
#include "search/search_members.h"

namespace tarnix::scoring {

using kernels::lanes::Pair;

namespace {

constexpr std::int32_t kObservationChunk = 128;

// The Gram index of each selection position of a pair's lanes: 0 for the constant, then
// column + 1 for each column.
void PairIndices(int k, const std::int32_t* prefix, const plan::LanePair& pair, std::size_t* laneA, std::size_t* laneB) {
  laneA[0] = laneB[0] = 0;
  for (int p = 0; p < k - 2; ++p) laneA[p + 1] = laneB[p + 1] = static_cast<std::size_t>(prefix[p]) + 1;
  if (k >= 2) laneA[k - 1] = laneB[k - 1] = static_cast<std::size_t>(pair.middle) + 1;
  laneA[k] = static_cast<std::size_t>(pair.last) + 1;
  laneB[k] = static_cast<std::size_t>(pair.last + (pair.lanes == 2 ? 1 : 0)) + 1;
}

// Whether a partial error sum already shows that the full one cannot beat `best`: the
// sum only grows, and the score grows with it.
inline bool Reached(const plan::SearchPlan& plan, double sum, double best) {
  return plan.mode == kScoreMeanAbsoluteError ? sum / plan.N >= best : sum >= best;
}

// After an item's pass: a plane from the lane of the item whose pass ran longest without
// beating the best, when the budget allows, since planes already at hand did not bound it.
void AddPlane(const plan::SearchPlan& plan, const std::int32_t* prefix, const plan::LanePair* pairs, int count, double best,
              PairScratch& s, double laneObservations) {
  ErrorPlanes& planes = s.planes;
  planes.CountPass(plan, laneObservations);
  if (laneObservations > 0.0 && planes.WantsPlane(plan)) {
    std::size_t chosen = s.passed.size();
    std::int32_t longest = 0;
    for (std::size_t lane = 0; lane < s.passed.size(); ++lane) {
      const bool beaten = s.passed[lane] < plan.scored.count || Reached(plan, s.sums[lane], best);
      if (s.exits[lane] && beaten && s.passed[lane] > longest) {
        longest = s.passed[lane];
        chosen = lane;
      }
    }
    if (chosen < s.passed.size()) {
      PairIndices(plan.k, prefix, pairs[chosen / 2], s.indexA.data(), s.indexB.data());
      const std::size_t* index = chosen % 2 == 0 ? s.indexA.data() : s.indexB.data();
      planes.Add(plan, index, s.weights.data() + chosen, 2 * static_cast<std::size_t>(count));
    }
  }
}

}  // namespace

void SolvePairs(const plan::SearchPlan& plan, const std::int32_t* prefix, const plan::LanePair* pairs, int count,
                PairScratch& s) {
  const int order = plan.k + 1;
  const std::size_t lanesTotal = 2 * static_cast<std::size_t>(count);
  const bool wantWeights = plan.kind != kernels::ScoreKind::kNone;
  s.weights.assign(static_cast<std::size_t>(order) * lanesTotal, 0.0);
  s.usable.assign(lanesTotal, 0);
  const std::size_t w = plan.gramStride;
  const double* G = plan.fitGram.data();
  const std::size_t yColumn = w - 1;
  s.indexA.resize(static_cast<std::size_t>(order));
  s.indexB.resize(static_cast<std::size_t>(order));
  const std::size_t* ia = s.indexA.data();
  const std::size_t* ib = s.indexB.data();
  if (order <= kernels::kPairSolveMaxOrder) {
    constexpr int kG = kernels::kSolvePairs;
    Pair P[kernels::kPairSolveMaxOrder * kernels::kPairSolveMaxOrder * kG];
    Pair b[kernels::kPairSolveMaxOrder * kG];
    Pair weights[kernels::kPairSolveMaxOrder * kG];
    for (int q0 = 0; q0 < count; q0 += kG) {
      // A group of pairs; a short last group repeats its last pair.
      for (int g = 0; g < kG; ++g) {
        PairIndices(plan.k, prefix, pairs[std::min(q0 + g, count - 1)], s.indexA.data(), s.indexB.data());
        for (int r = 0; r < order; ++r) {
          const std::size_t ra = ia[r] * w, rb = ib[r] * w;
          for (int c = 0; c < order; ++c) P[(r * order + c) * kG + g] = kernels::lanes::Make(G[ra + ia[c]], G[rb + ib[c]]);
          b[r * kG + g] = kernels::lanes::Make(G[ra + yColumn], G[rb + yColumn]);
        }
      }
      const int used = std::min(kG, count - q0);
      const bool oneSelection = count == 1 && pairs[0].lanes == 1;  // its second lane repeats it
      const std::uint32_t usable = wantWeights ? kernels::SolvePairsExactly(P, b, order, weights, s.solve, used, oneSelection)
                                               : kernels::SolvablePairs(P, order, s.solve, used);
      for (int g = 0; g < kG && q0 + g < count; ++g) {
        const std::size_t lane = 2 * static_cast<std::size_t>(q0 + g);
        s.usable[lane] = (usable >> (2 * g)) & 1;
        s.usable[lane + 1] = (usable >> (2 * g + 1)) & 1;
        if (!wantWeights) continue;
        for (int r = 0; r < order; ++r) {
          s.weights[static_cast<std::size_t>(r) * lanesTotal + lane] = kernels::lanes::Lane0(weights[r * kG + g]);
          s.weights[static_cast<std::size_t>(r) * lanesTotal + lane + 1] = kernels::lanes::Lane1(weights[r * kG + g]);
        }
      }
    }
    return;
  }
  // Large orders: the engine's own inverse, one lane at a time.
  for (int q = 0; q < count; ++q) {
    PairIndices(plan.k, prefix, pairs[q], s.indexA.data(), s.indexB.data());
    const std::size_t lane = 2 * static_cast<std::size_t>(q);
    for (int l = 0; l < 2; ++l) {
      const std::size_t* idx = l == 0 ? ia : ib;
      AllocateMatrix(s.P, order, order);
      s.b.assign(static_cast<std::size_t>(order), 0.0);
      for (int r = 0; r < order; ++r) {
        const std::size_t row = idx[r] * w;
        for (int c = 0; c < order; ++c) s.P[r + 1][c + 1] = G[row + idx[c]];
        s.b[static_cast<std::size_t>(r)] = G[row + yColumn];
      }
      if (InvertMatrix(s.P, s.Q) == 0) continue;
      s.usable[lane + static_cast<std::size_t>(l)] = 1;
      for (int r = 0; r < order; ++r) {
        double sum = 0.0;
        for (int c = 0; c < order; ++c) sum = sum + s.Q[r + 1][c + 1] * s.b[static_cast<std::size_t>(c)];
        s.weights[static_cast<std::size_t>(r) * lanesTotal + lane + static_cast<std::size_t>(l)] = sum;
      }
    }
  }
}

void ScoreItem(const plan::SearchPlan& plan, const plan::Item& item, const std::vector<plan::LanePair>& pairStore,
               const std::vector<std::int32_t>& prefixes, double best, PairScratch& s, const SlotResults& out) {
  const plan::LanePair* pairs = pairStore.data() + item.firstPair;
  const std::int32_t* prefix = prefixes.data() + pairs[0].prefixAt;
  const int k = plan.k;
  const std::size_t order = static_cast<std::size_t>(k) + 1;
  SolvePairs(plan, prefix, pairs, item.pairs, s);
  const std::size_t lanesTotal = 2 * static_cast<std::size_t>(item.pairs);

  // Which lanes need their full score. Against the starting score a bound cannot prune.
  s.needed.assign(lanesTotal, 0);
  s.exits.assign(lanesTotal, 0);
  const bool bound = plan.ratioBound && best > StartingScore(plan.mode);
  for (int q = 0; q < item.pairs && plan.kind != kernels::ScoreKind::kNone; ++q) {
    const std::size_t lane = 2 * static_cast<std::size_t>(q);
    if (!s.usable[lane] && !s.usable[lane + 1]) continue;
    PairIndices(k, prefix, pairs[q], s.indexA.data(), s.indexB.data());
    double bounds[2] = {0.0, 0.0};
    if (bound) kernels::RatioSumUpperBounds(plan.boundSums, s.indexA.data(), s.indexB.data(), s.weights.data() + lane, lanesTotal, k, bounds);
    // A pair of one selection repeats it in its second lane, which needs nothing.
    for (std::size_t l = 0; l < static_cast<std::size_t>(pairs[q].lanes); ++l) {
      if (!s.usable[lane + l]) continue;
      // The fit's score is fl(SSR / SST) with the plan's own SST, and rounded division
      // rises with its dividend: a bound of SSR at or below best·SST rounds to at most best.
      s.needed[lane + l] = !bound || !(bounds[l] / plan.sst <= best);
      if (plan.partialExit) {
        // The forecast stays finite when |w₀| + Σ |w_j|·max|x_j| does.
        const std::size_t* index = l == 0 ? s.indexA.data() : s.indexB.data();
        double reach = std::fabs(s.weights[lane + l]);
        for (std::size_t p = 1; p < order; ++p)
          reach += std::fabs(s.weights[p * lanesTotal + lane + l]) * plan.columnMax[index[p] - 1];
        s.exits[lane + l] = reach < plan::kForecastLimit;
        if (plan.errorPlanes && s.usePlanes && s.needed[lane + l] && s.exits[lane + l] &&
            s.planes.Prunes(plan, index, s.weights.data() + lane + l, lanesTotal, best))
          s.needed[lane + l] = 0;
      }
    }
  }

  // The live pairs, packed: those with a lane that still needs its score.
  s.liveFrom.clear();
  for (int q = 0; q < item.pairs; ++q)
    if (s.needed[2 * static_cast<std::size_t>(q)] || s.needed[2 * static_cast<std::size_t>(q) + 1]) s.liveFrom.push_back(q);
  std::size_t live = s.liveFrom.size();
  s.sums.assign(lanesTotal, 0.0);
  s.passed.assign(lanesTotal, 0);
  for (std::size_t lane = 0; lane < lanesTotal; ++lane)
    if (s.needed[lane]) s.passed[lane] = plan.scored.count;
  double laneObservations = 0.0;
  if (live > 0) {
    s.live.resize(order * 2 * live);
    s.middle.resize(live);
    s.last.resize(live);
    std::vector<double>& sums = s.partial;
    sums.assign(2 * live, 0.0);
    auto pack = [&] {
      for (std::size_t i = 0; i < live; ++i) {
        const std::size_t q = static_cast<std::size_t>(s.liveFrom[i]);
        s.middle[i] = pairs[q].middle;
        s.last[i] = pairs[q].last;
        for (std::size_t p = 0; p < order; ++p) {
          s.live[p * 2 * live + 2 * i] = s.weights[p * lanesTotal + 2 * q];
          s.live[p * 2 * live + 2 * i + 1] = s.weights[p * lanesTotal + 2 * q + 1];
        }
      }
    };
    pack();
    for (std::int32_t t = 0; t < plan.scored.count && live > 0; t += kObservationChunk) {
      const std::int32_t end = std::min(plan.scored.count, t + kObservationChunk);
      kernels::LaneColumns columns;
      columns.prefix = prefix;
      columns.prefixCount = std::max(k - 2, 0);
      columns.middle = k >= 2 ? s.middle.data() : nullptr;
      columns.last = s.last.data();
      columns.pairs = static_cast<int>(live);
      kernels::AccumulateScores(plan.kind, plan.scored, t, end, columns, s.live.data(), 2 * live, sums.data());
      laneObservations += 2.0 * static_cast<double>(live) * (end - t);
      if (!plan.partialExit || end == plan.scored.count) continue;
      // Lanes whose partial sum already reaches the best are done; pairs with no lane left
      // leave the pass.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < live; ++i) {
        const std::size_t q = static_cast<std::size_t>(s.liveFrom[i]);
        bool any = false;
        for (std::size_t l = 0; l < 2; ++l) {
          const std::size_t lane = 2 * q + l;
          if (s.needed[lane] && s.exits[lane] && Reached(plan, sums[2 * i + l], best)) {
            s.needed[lane] = 0;
            s.passed[lane] = end;
          }
          any = any || s.needed[lane];
        }
        if (!any) continue;
        s.liveFrom[kept] = s.liveFrom[i];
        sums[2 * kept] = sums[2 * i];
        sums[2 * kept + 1] = sums[2 * i + 1];
        ++kept;
      }
      if (kept != live) {
        live = kept;
        sums.resize(2 * live);
        pack();
      }
    }
    for (std::size_t i = 0; i < live; ++i) {
      const std::size_t q = static_cast<std::size_t>(s.liveFrom[i]);
      s.sums[2 * q] = sums[2 * i];
      s.sums[2 * q + 1] = sums[2 * i + 1];
    }
  }

  if (plan.errorPlanes && s.usePlanes) AddPlane(plan, prefix, pairs, item.pairs, best, s, laneObservations);

  for (int q = 0; q < item.pairs; ++q) {
    for (int l = 0; l < pairs[q].lanes; ++l) {
      const std::size_t lane = 2 * static_cast<std::size_t>(q) + static_cast<std::size_t>(l);
      const std::size_t slot = pairs[q].out + static_cast<std::size_t>(l);
      out.fitted[slot] = s.usable[lane];
      out.exact[slot] = s.needed[lane];
      double score = kNoScore;
      if (s.needed[lane]) {
        const double sum = s.sums[lane];
        score = ScoreFromSums(plan.mode, sum, plan.sst, sum, sum, plan.N);
      }
      out.scores[slot] = score;
    }
  }
}

bool ScoreSelection(const plan::SearchPlan& plan, const std::vector<std::int32_t>& columns, double best, PairScratch& s,
                    double& score, bool& fitted) {
  const int k = plan.k;
  s.onePair.assign(1, plan::LanePair{0, k >= 2 ? columns[static_cast<std::size_t>(k - 2)] : -1, columns.back(), 1, 0});
  s.onePrefix.assign(columns.begin(), columns.begin() + std::max(k - 2, 0));
  s.onePrefix.push_back(0);  // never read; keeps data() valid when k < 3
  std::uint8_t fit = 0, exact = 0;
  score = kNoScore;
  ScoreItem(plan, plan::Item{0, 1}, s.onePair, s.onePrefix, best, s, SlotResults{&fit, &exact, &score});
  fitted = fit != 0;
  return fit != 0 && exact != 0;
}

}  // namespace tarnix::scoring
