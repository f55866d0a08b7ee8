// The fast route of the best-subset search.
//
// Selections are visited in lexicographic order, which groups them into runs: selections
// that share their first k − 1 columns (the prefix) and whose last columns are
// consecutive. A run is scored as lanes side by side (score_kernel.h), and its normal
// equations are solved two lanes at a time (pair_solve.h), both from the sums over all
// columns formed once here. Work goes in windows of consecutive selections: the items of
// a window are scored on the worker threads in any order, then the window is replayed in
// visit order with the literal search's comparisons, so the outcome is the same for any
// thread count.
#include "search/fast_search.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <numeric>

#include "engine/regression.h"
#include "engine/row_matrix.h"
#include "search/combination.h"
#include "search/fit_subset.h"
#include "search/lane_pair.h"
#include "search/pair_solve.h"
#include "search/score_kernel.h"
#include "search/storage_size.h"
#include "search/worker_pool.h"

namespace tarnix {

using lanes::Pair;

namespace {

constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kWindowSelections = std::size_t{1} << 14;
constexpr std::int32_t kItemLanes = 32;
constexpr std::int32_t kObservationChunk = 256;
// Estimated floating-point operations below which a window stays on the calling thread.
constexpr double kParallelWork = 4.0e6;

inline bool ZeroOrNaN(double v) { return v == 0.0 || v != v; }

// Everything about a search that does not depend on the selection.
struct Plan {
  std::int32_t n = 0, N = 0, k = 0, mode = 0;
  ScoreKind kind = ScoreKind::kNone;
  std::size_t stride = 0;     // n + 1: each row of `rows` ends with a 0.0 column
  std::vector<double> rows;   // rows[obs × stride + col], all N observations
  std::vector<double> positiveRows, positiveTargets;  // mode 2: the rows with a target > 0
  ScoreRows scored;           // the rows that the score sums run over
  // gram[i × gramStride + j]: Σ v[j] × v[i] over the fitted observations in order, with
  // v = (1.0, x_0 … x_{n−1}, target); symmetric.
  std::size_t gramStride = 0;
  std::vector<double> gram;
  double sst = 0.0;
  double workPerSelection = 0.0;
};

struct Item {
  std::size_t prefixAt;  // the prefix's first column number in the window's prefix store
  std::int32_t first;    // last column of lane 0
  std::int32_t lanes;
  std::size_t out;       // result slot of lane 0 in the window
};

struct Scratch {
  std::vector<double> weights;  // weights[p × padded + lane]
  std::vector<double> sums;
  std::vector<std::uint8_t> usable;
  CRowMatrix P, Q;
  std::vector<double> b;
};

// --- selection-independent figures ---------------------------------------------------

void AccumulateGramRow(Plan& plan, const std::vector<double>& ext, std::int32_t fitted, std::size_t i) {
  const std::size_t w = plan.gramStride;
  double* a = plan.gram.data() + i * w;
  for (std::int32_t t = 0; t < fitted; ++t) {
    const double* v = ext.data() + static_cast<std::size_t>(t) * w;
    const double vi = v[i];
    for (std::size_t j = i; j < w; ++j) a[j] = a[j] + v[j] * vi;
  }
}

void BuildGram(Plan& plan, const SearchTable& table, std::int32_t fitted, int threads,
               std::unique_ptr<WorkerPool>& pool) {
  const std::size_t n = static_cast<std::size_t>(plan.n);
  const std::size_t w = n + 2;
  plan.gramStride = w;
  plan.gram.assign(StorageCount(w, w), 0.0);
  std::vector<double> ext(StorageCount(w, static_cast<std::size_t>(fitted)));
  for (std::int32_t t = 0; t < fitted; ++t) {
    double* v = ext.data() + static_cast<std::size_t>(t) * w;
    v[0] = 1.0;
    std::copy_n(table.values.data() + static_cast<std::size_t>(t) * n, n, v + 1);
    v[n + 1] = table.targets[static_cast<std::size_t>(t)];
  }
  const std::size_t rowsNeeded = n + 1;  // the target's own row is never used
  const double work = static_cast<double>(w) * static_cast<double>(w) * 0.5 * fitted;
  if (threads > 1 && work >= kParallelWork) {
    if (!pool) pool = std::make_unique<WorkerPool>(threads - 1);
    pool->Run(rowsNeeded, [&](std::size_t i, int) { AccumulateGramRow(plan, ext, fitted, i); });
  } else {
    for (std::size_t i = 0; i < rowsNeeded; ++i) AccumulateGramRow(plan, ext, fitted, i);
  }
  for (std::size_t i = 0; i < w; ++i)
    for (std::size_t j = 0; j < i; ++j) plan.gram[i * w + j] = plan.gram[j * w + i];
}

void BuildPlan(Plan& plan, const SearchTable& table) {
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
      break;
    case kScoreMeanAbsoluteError:
    case kScoreSumAbsoluteError:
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
  const int order = plan.k + 1;
  const double solve = order <= kPairSolveMaxOrder ? 2.0 * order * order * static_cast<double>(1 << order)
                                                   : 4.0 * order * order * order;
  const double scoring = plan.kind == ScoreKind::kNone ? 0.0 : (plan.k + 4.0) * plan.scored.count;
  plan.workPerSelection = solve + scoring;
}

// --- one run of lanes -------------------------------------------------------------------

// Solves lanes 0 … lanes − 1 (last columns first + lane) into s.weights and s.usable,
// padded to an even count (the spare lane repeats the last one).
void SolveLanes(const Plan& plan, const std::int32_t* prefix, std::int32_t first, int lanes, Scratch& s) {
  const int order = plan.k + 1;
  const int padded = (lanes + 1) & ~1;
  const bool wantWeights = plan.kind != ScoreKind::kNone;
  s.weights.assign(static_cast<std::size_t>(order) * static_cast<std::size_t>(padded), 0.0);
  s.usable.assign(static_cast<std::size_t>(padded), 0);
  const std::size_t w = plan.gramStride;
  const double* G = plan.gram.data();
  const std::size_t yColumn = w - 1;
  // Gram index of selection position r: 0 for the constant, column + 1 for a column.
  auto index = [&](int r, std::int32_t last) -> std::size_t {
    if (r == 0) return 0;
    if (r == order - 1) return static_cast<std::size_t>(last) + 1;
    return static_cast<std::size_t>(prefix[r - 1]) + 1;
  };
  for (int q = 0; q < padded; q += 2) {
    const std::int32_t lastA = first + q;
    const std::int32_t lastB = first + std::min(q + 1, lanes - 1);
    if (order <= kPairSolveMaxOrder) {
      Pair P[kPairSolveMaxOrder * kPairSolveMaxOrder];
      Pair b[kPairSolveMaxOrder];
      Pair weights[kPairSolveMaxOrder];
      for (int r = 0; r < order; ++r) {
        const std::size_t ra = index(r, lastA) * w, rb = index(r, lastB) * w;
        for (int c = 0; c < order; ++c)
          P[r * order + c] = lanes::Make(G[ra + index(c, lastA)], G[rb + index(c, lastB)]);
        b[r] = lanes::Make(G[ra + yColumn], G[rb + yColumn]);
      }
      const int usable = wantWeights ? PairSolve(P, b, order, weights) : PairSolvable(P, order);
      s.usable[static_cast<std::size_t>(q)] = usable & 1;
      s.usable[static_cast<std::size_t>(q) + 1] = (usable >> 1) & 1;
      if (wantWeights && usable != 0) {
        for (int r = 0; r < order; ++r) {
          s.weights[static_cast<std::size_t>(r) * padded + q] = lanes::Lane0(weights[r]);
          s.weights[static_cast<std::size_t>(r) * padded + q + 1] = lanes::Lane1(weights[r]);
        }
      }
    } else {
      // Large orders: the engine's own inverse, one lane at a time.
      for (int l = 0; l < 2; ++l) {
        const std::int32_t last = l == 0 ? lastA : lastB;
        AllocateMatrix(s.P, order, order);
        s.b.assign(static_cast<std::size_t>(order), 0.0);
        for (int r = 0; r < order; ++r) {
          const std::size_t row = index(r, last) * w;
          for (int c = 0; c < order; ++c) s.P[r + 1][c + 1] = G[row + index(c, last)];
          s.b[static_cast<std::size_t>(r)] = G[row + yColumn];
        }
        if (InvertMatrix(s.P, s.Q) == 0) continue;
        s.usable[static_cast<std::size_t>(q + l)] = 1;
        for (int r = 0; r < order; ++r) {
          double sum = 0.0;
          for (int c = 0; c < order; ++c) sum = sum + s.Q[r + 1][c + 1] * s.b[static_cast<std::size_t>(c)];
          s.weights[static_cast<std::size_t>(r) * padded + q + l] = sum;
        }
      }
    }
  }
}

void ScoreItem(const Plan& plan, const Item& item, const std::int32_t* prefix, Scratch& s,
               std::uint8_t* fitted, double* scores) {
  SolveLanes(plan, prefix, item.first, item.lanes, s);
  const int padded = (item.lanes + 1) & ~1;
  if (plan.kind != ScoreKind::kNone) {
    s.sums.assign(static_cast<std::size_t>(padded), 0.0);
    for (std::int32_t t = 0; t < plan.scored.count; t += kObservationChunk) {
      const std::int32_t end = std::min(plan.scored.count, t + kObservationChunk);
      AccumulateScores(plan.kind, plan.scored, t, end, prefix, plan.k - 1, item.first,
                       s.weights.data(), static_cast<std::size_t>(padded), padded, s.sums.data());
    }
  }
  for (int l = 0; l < item.lanes; ++l) {
    const bool usable = s.usable[static_cast<std::size_t>(l)] != 0;
    fitted[item.out + static_cast<std::size_t>(l)] = usable;
    double score = kNoScore;
    if (usable && plan.kind != ScoreKind::kNone) {
      const double sum = s.sums[static_cast<std::size_t>(l)];
      score = ScoreFromSums(plan.mode, sum, plan.sst, sum, sum, plan.N);
    }
    scores[item.out + static_cast<std::size_t>(l)] = score;
  }
}

// --- the search ---------------------------------------------------------------------------

SearchResult Failed() {
  SearchResult r;
  r.outcome = SearchOutcome{kSearchFailed, false, 0.0};
  return r;
}

bool TableAgrees(const SearchTable& t) {
  if (t.columns < 0 || t.observations < 0) return false;
  if (t.columnFailed.size() != static_cast<std::size_t>(t.columns)) return false;
  if (t.targetsFailed) return true;
  const std::uint64_t cells = static_cast<std::uint64_t>(t.columns) * static_cast<std::uint64_t>(t.observations);
  return t.targets.size() == static_cast<std::size_t>(t.observations) && t.values.size() == cells;
}

// How many selections the literal search fits before a fetch fails: the first selection
// that holds the lowest failed column f is {0, …, k − 2, f}, at visit index f − k + 1
// (or the very first one when f < k). A selection naming columns past the table (k > n)
// fails at once. kEndless when nothing fails, and always without observations, since
// then no element is ever fetched.
std::uint64_t SelectionsBeforeFailure(const SearchTable& table, std::int32_t k) {
  if (table.observations == 0) return kEndless;
  if (table.targetsFailed || k > table.columns) return 0;
  const auto it = std::find_if(table.columnFailed.begin(), table.columnFailed.end(),
                               [](std::uint8_t f) { return f != 0; });
  if (it == table.columnFailed.end()) return kEndless;
  const std::int64_t f = it - table.columnFailed.begin();
  return f <= k - 1 ? 0 : static_cast<std::uint64_t>(f - k + 1);
}

SearchResult Search(SearchMembers& members, const SearchTable& table, std::int32_t k,
                    double fraction, const SearchOptions& options) {
  if (!TableAgrees(table) || k <= 0) return Failed();
  const std::uint64_t stop = SelectionsBeforeFailure(table, k);
  if (stop == 0) return Failed();  // fails before the first subset fit

  SearchResult result;
  result.best.resize(static_cast<std::size_t>(k));
  std::iota(result.best.begin(), result.best.end(), 0);
  const bool fails = stop != kEndless;
  const std::int32_t mode = members.scoreMode;
  const std::int32_t N = table.observations;
  members.weightList.clear();
  members.weightList.shrink_to_fit();

  // Every subset fit clamps the fraction and refuses alike, so one test serves them all.
  if (!(fraction <= 1.0)) fraction = 1.0;
  const double share = static_cast<double>(N) * fraction;
  if (!(static_cast<double>(k) + 1.0 <= share)) {
    result.outcome = fails ? SearchOutcome{kSearchFailed, false, 0.0}
                           : SearchOutcome{kNothingFitted, true, members.checkValue};
    return result;
  }
  const std::int32_t fitted = static_cast<std::int32_t>(share);

  Plan plan;
  plan.n = table.columns;
  plan.N = N;
  plan.k = k;
  plan.mode = mode;
  const int threads = ThreadCount(options.threads);
  std::unique_ptr<WorkerPool> pool;
  BuildPlan(plan, table);
  BuildGram(plan, table, fitted, threads, pool);

  double rMax = StartingScore(mode);
  bool anyFitted = false;
  std::vector<Scratch> scratch(pool ? static_cast<std::size_t>(pool->Slots()) : 1);
  std::vector<std::int32_t> prefix(static_cast<std::size_t>(k - 1));
  std::iota(prefix.begin(), prefix.end(), 0);
  std::vector<std::int32_t> prefixes;
  std::vector<Item> items;
  std::vector<std::uint8_t> fittedFlags;
  std::vector<double> scores;
  std::uint64_t visited = 0;
  bool more = true;
  while (more && visited < stop) {
    // The next window: whole runs, or the part of a run before the failure.
    items.clear();
    prefixes.clear();
    std::size_t count = 0;
    while (more && count < kWindowSelections && visited + count < stop) {
      const std::int32_t first = prefix.empty() ? 0 : prefix.back() + 1;
      const std::uint64_t run = static_cast<std::uint64_t>(plan.n - first);
      const std::uint64_t take = std::min<std::uint64_t>(run, stop - (visited + count));
      const std::size_t at = prefixes.size();
      prefixes.insert(prefixes.end(), prefix.begin(), prefix.end());
      for (std::uint64_t off = 0; off < take; off += kItemLanes) {
        const std::int32_t lanes = static_cast<std::int32_t>(std::min<std::uint64_t>(kItemLanes, take - off));
        items.push_back(Item{at, first + static_cast<std::int32_t>(off), lanes, count + static_cast<std::size_t>(off)});
      }
      count += static_cast<std::size_t>(take);
      more = take == run && NextCombination(prefix, plan.n - 1) == 1;
    }
    fittedFlags.assign(count, 0);
    scores.assign(count, kNoScore);
    auto task = [&](std::size_t i, int slot) {
      const Item& item = items[i];
      ScoreItem(plan, item, prefixes.data() + item.prefixAt, scratch[static_cast<std::size_t>(slot)],
                fittedFlags.data(), scores.data());
    };
    if (threads > 1 && items.size() > 1 && plan.workPerSelection * static_cast<double>(count) >= kParallelWork) {
      if (!pool) pool = std::make_unique<WorkerPool>(threads - 1);
      scratch.resize(static_cast<std::size_t>(pool->Slots()));
      pool->Run(items.size(), task);
    } else {
      for (std::size_t i = 0; i < items.size(); ++i) task(i, 0);
    }

    // Replay the window in visit order.
    std::size_t bestAt = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (!fittedFlags[i]) continue;
      anyFitted = true;
      if (IsBetterScore(mode, scores[i], rMax)) {
        rMax = scores[i];
        bestAt = i;
      }
    }
    if (bestAt < count) {
      const auto it = std::upper_bound(items.begin(), items.end(), bestAt,
                                       [](std::size_t at, const Item& item) { return at < item.out; }) - 1;
      std::copy_n(prefixes.begin() + static_cast<std::ptrdiff_t>(it->prefixAt), k - 1, result.best.begin());
      result.best.back() = it->first + static_cast<std::int32_t>(bestAt - it->out);
      result.stored = true;
    }
    visited += count;
    // With no score to compare, the first fitted selection settles the outcome.
    if (plan.kind == ScoreKind::kNone && anyFitted) break;
  }
  pool.reset();

  if (anyFitted) members.checkValue = 0.0;
  if (result.stored) {
    Scratch& s = scratch[0];
    SolveLanes(plan, result.best.data(), result.best.back(), 1, s);
    result.weights.resize(static_cast<std::size_t>(k) + 1);
    for (int r = 0; r <= k; ++r) result.weights[static_cast<std::size_t>(r)] = s.weights[static_cast<std::size_t>(r) * 2];
    result.forecasts.resize(static_cast<std::size_t>(N));
    std::vector<double> x(static_cast<std::size_t>(k));
    for (std::int32_t obs = 0; obs < N; ++obs) {
      const double* row = plan.rows.data() + static_cast<std::size_t>(obs) * plan.stride;
      for (std::int32_t j = 0; j < k; ++j) x[static_cast<std::size_t>(j)] = row[result.best[static_cast<std::size_t>(j)]];
      LinearForecast(x.data(), k, result.weights.data(), result.forecasts[static_cast<std::size_t>(obs)]);
    }
  }
  if (fails) {
    result.outcome = SearchOutcome{kSearchFailed, false, 0.0};
  } else {
    result.outcome = SearchOutcome{anyFitted ? rMax : kNothingFitted, true, members.checkValue};
  }
  return result;
}

}  // namespace

SearchResult FastSearch(SearchMembers& members, const SearchTable& table, std::int32_t k,
                        double fraction, const SearchOptions& options) {
  try {
    return Search(members, table, k, fraction, options);
  } catch (...) {
    return Failed();
  }
}

SearchOutcome StoreSearchResult(const SearchResult& result, MethodArrays& arrays) {
  if (result.stored) {
    for (std::size_t i = 0; i < result.forecasts.size(); ++i)
      arrays.StoreForecast(static_cast<std::int32_t>(i), result.forecasts[i]);
    for (std::size_t i = 0; i < result.weights.size(); ++i)
      arrays.StoreWeight(static_cast<std::int32_t>(i), result.weights[i]);
  }
  if (result.outcome.completed) {
    for (std::size_t i = 0; i < result.best.size(); ++i)
      arrays.StoreColumnNumber(static_cast<std::int32_t>(i), result.best[i]);
  }
  return result.outcome;
}

}  // namespace tarnix
