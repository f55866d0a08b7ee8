// Fits and scores one item of lane pairs: the paired exact solve, the pruning bounds, and
// the score sums of the selections that could still beat the best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/row_matrix.h"
#include "search/scoring/error_planes.h"
#include "search/kernels/pair_solve.h"
#include "search/plan/search_plan.h"
#include "search/plan/selection_runs.h"

namespace tarnix::scoring {

// Per thread working storage, kept from item to item.
struct PairScratch {
  std::vector<double> weights;  // weights[p × lanes + lane]
  std::vector<std::uint8_t> usable, needed, exits;
  std::vector<double> live, partial, sums;
  std::vector<std::int32_t> middle, last;
  std::vector<int> liveFrom;
  std::vector<std::int32_t> passed;  // per lane: observations its pass summed
  ErrorPlanes planes;                // modes 1 and 3: lower bounds of the error sums
  bool usePlanes = true;             // whether `planes` are tried and formed
  std::vector<std::size_t> indexA, indexB;
  kernels::SolveWorkspace solve;
  CRowMatrix P, Q;
  std::vector<double> b;
  // One selection scored alone (ScoreSelection), kept to spare allocations.
  std::vector<plan::LanePair> onePair;
  std::vector<std::int32_t> onePrefix;
};

// The outcome of each selection, by its slot in the window.
struct SlotResults {
  std::uint8_t* fitted;  // the subset fit succeeded
  std::uint8_t* exact;   // `score` is the fit's exact score; otherwise it cannot beat the best
  double* scores;
};

// Solves pairs[0 … count − 1] (which share `prefix`) into s.weights and s.usable.
void SolvePairs(const plan::SearchPlan& plan, const std::int32_t* prefix, const plan::LanePair* pairs, int count,
                PairScratch& s);

// Fits and scores one selection (k columns, ascending) alone, as ScoreItem scores it
// against `best` (a NaN `best` gives every fitted selection its exact score). Returns
// whether `score` is its exact score; `fitted` says whether its fit succeeded.
bool ScoreSelection(const plan::SearchPlan& plan, const std::vector<std::int32_t>& columns, double best, PairScratch& s,
                    double& score, bool& fitted);

// Fits and scores an item. `best` is the best score at the start of the window, which no
// later comparison in the window is easier than.
void ScoreItem(const plan::SearchPlan& plan, const plan::Item& item, const std::vector<plan::LanePair>& pairs,
               const std::vector<std::int32_t>& prefixes, double best, PairScratch& s, const SlotResults& out);

}  // namespace tarnix::scoring
