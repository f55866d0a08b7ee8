// The search by lower bounds of the sum of absolute errors; the argument (steps 1 to 4)
// and the order of the work: docs/search/absolute-error-walk.md.
#include "search/absolute_error/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>

#include "search/absolute_error/essential_columns.h"
#include "search/absolute_error/local_search.h"
#include "search/absolute_error/plane_columns.h"
#include "search/absolute_error/scores_ahead.h"
#include "search/absolute_error/tree.h"
#include "search/bounds/score_error_bounds.h"
#include "search/combination.h"
#include "search/kernels/rounding.h"
#include "search/scoring/pair_scoring.h"
#include "search/search_members.h"
#include "search/threads/helper_threads.h"

namespace tarnix::absolute_error {

namespace {

// Selections scored exactly from the local search before the walk; the planes are theirs
// and those of the best without each of its columns.
constexpr std::size_t kTopSelections = 8;
// Planes along the fit of every column (AddFitPlanes).
constexpr int kFitPlanes = 4;
// After the walk, rounds score this many of the most promising candidates and add their
// planes; after kRounds the rest are scored one by one.
constexpr std::size_t kPerRound = 4;
constexpr int kRounds = 64;
// The rounds' bounds of many candidates (threads::Sharing::roundCandidates) are shared with
// the helpers in chunks of at most this many.
constexpr std::size_t kLowerChunk = 256;
// Where the rounds share their exact scores, the helpers score each round's candidates and
// this many more of the most promising (the next rounds' likely ones), and once the rounds
// are left with one candidate after another, at most this many per helper past the one
// reached.
constexpr std::size_t kLookAhead = 4;
constexpr std::size_t kAheadPerHelper = 2;
// Helpers that make the rounds' scores ahead: enough for a round and its look ahead.
constexpr std::size_t kMostAhead = kPerRound + kLookAhead;
// Candidates the walk may leave, and the share of its selections it walks, before it
// measures the candidates' rate against its cap (WalkBudget).
constexpr std::uint64_t kEarlyCandidates = 4096;
constexpr double kMeasuredShare = 1.0 / 32.0;

// The best exact score so far and its selection: the lowest, the first in visit order
// among equal ones.
struct Best {
  double score = std::numeric_limits<double>::infinity();
  std::vector<std::int32_t> columns;
  bool Offer(double s, const std::vector<std::int32_t>& cols) {
    if (s < score || (s == score && cols < columns)) {
      score = s;
      columns = cols;
      return true;
    }
    return false;
  }
};

// A candidate of the rounds, kept flat (no block of its own: the walk leaves thousands):
// its k columns at candidateColumns_[at·k …], its elimination (PlaneSet::Factor, once
// made; `singular` when a pivot was not positive) at factors_[at·k(k + 1)/2 …].
struct Candidate {
  double low;
  std::uint32_t at;
  bool factored = false, singular = false;
  // Its entry among the exact scores made ahead (ScoresAhead), once it has one.
  std::ptrdiff_t ahead = -1;
};

// One search: the first bar from the local search, then either every selection that holds
// the essential columns, or the walk over every selection and rounds over the candidates it
// leaves (docs/search/absolute-error-walk.md, "The decision").
class BoundedSearch {
 public:
  BoundedSearch(const plan::SearchPlan& plan, int slots, TaskThreads& threads, const threads::Sharing& sharing)
      : plan_(plan), slots_(slots), threads_(threads), sharing_(sharing), n_(plan.n), k_(plan.k),
        planes_(plan, centred_, bounds_) {
    // The exact scores here are of selections near the best, which planes formed from their
    // passes would rarely spare and every one of which costs a pass of its own.
    scratch_.usePlanes = false;
  }

  bool Run(AbsoluteErrorOutcome& out);

 private:
  bool Prepare();
  // The first bar: the exact score of the best of the leaders by their sums of absolute
  // errors in double arithmetic. False when there is none above 0 that beats the start.
  bool FirstBar(const std::vector<std::vector<std::int32_t>>& leaders);
  // Scores a selection exactly unless its pass shows it above the best; false on a NaN.
  // With `ahead` (its full exact score, made ahead on some thread), the decision is the
  // one the pass against the best would make: a score at or above Against() is no
  // better than the best, and Offer keeps the best as the pass that stops early does.
  bool Score(const std::vector<std::int32_t>& cols, const AheadScore* ahead = nullptr);
  // Shows a selection above the best by its own plane (which joins the others), or scores
  // it exactly; false as Score.
  bool Resolve(const std::vector<std::int32_t>& cols);
  // Whether its own plane (which joins the others) shows a selection above the best.
  bool PassedOver(const std::vector<std::int32_t>& cols);
  // Resolve of a round's candidate, its exact score taken from `ahead` where a helper made it.
  bool ResolveCandidate(const Candidate& c, ScoresAhead* ahead);
  // Asks `ahead` for candidates[from … to − 1] (entries made where they have none), in that
  // order.
  void AskAhead(std::vector<Candidate>& candidates, std::size_t from, std::size_t to, ScoresAhead& ahead);
  // Against a best just above the current one: a selection shown to reach it scores above
  // the best, and one that ties is scored.
  double Against() const;
  // The bar as a sum of absolute errors, and the value a computed entry less its margin
  // must exceed (SumThreshold).
  double BarSum() const;
  // What a selection's bound fl(Ŝ − M) must exceed to show it above the best (step 3).
  double CandidateCut() const { return BarSum() * (1.0 + 4.0 * kernels::kUnit); }
  // Adds the plane of the signs of `cols`' residual (weights in double arithmetic), while
  // there is room for one.
  void AddPlane(const std::vector<std::int32_t>& cols);
  // Adds the planes of the signs of t − t̄ − λ·(f − t̄), f the fit of every column in double
  // arithmetic, for λ = 0, 1/kFitPlanes, …: tangent below the error sums of the selections
  // whose forecasts lie near λ·(f − t̄) + t̄, most of them far from the best's.
  void AddFitPlanes();
  // The residual of `cols` with weights fitted in double arithmetic, into residuals_; false
  // when they cannot be fitted.
  bool FitResiduals(const std::vector<std::int32_t>& cols);
  // Σ |t − X·w| with weights fitted in double arithmetic; +inf when they cannot be.
  double SumInDouble(const std::vector<std::int32_t>& cols);
  // Every selection that holds the essential columns, in visit order.
  bool Direct(const std::vector<std::int32_t>& essential);
  // The planes of the best selections, the walk, and the rounds over its candidates.
  bool WalkAndRounds(const std::vector<std::vector<std::int32_t>>& leaders, const std::vector<std::int32_t>& essential,
                     AbsoluteErrorOutcome& out);
  // The walk on up to slots_ threads; its candidates (their columns into
  // candidateColumns_).
  bool Walk(const std::vector<std::int32_t>& essential, std::vector<Candidate>& candidates);
  // A candidate's columns, and as a selection.
  const std::int32_t* ColumnsOf(const Candidate& c) const {
    return candidateColumns_.data() + static_cast<std::size_t>(c.at) * static_cast<std::size_t>(k_);
  }
  std::vector<std::int32_t> SelectionOf(const Candidate& c) const {
    const std::int32_t* cols = ColumnsOf(c);
    return std::vector<std::int32_t>(cols, cols + k_);
  }
  // The rounds: alone, or (shareScores_) on one thread while the others make the exact
  // scores it will or may soon need ahead (ScoresAhead), the same decisions in the same
  // order either way.
  bool Rounds(std::vector<Candidate>& candidates);
  // The rounds from where they stand (round_, last_): done, failed (as Resolve), or, alone
  // (no `ahead`), stopped where their exact scores have come to take long enough to share.
  enum class RoundsEnd { kDone, kFailed, kShare };
  RoundsEnd RoundsInOrder(std::vector<Candidate>& candidates, ScoresAhead* ahead);
  // The helpers that make the rounds' scores ahead.
  int AheadHelpers() const {
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(slots_ - 1), kMostAhead));
  }
  // Whether the rounds, alone so far, are to go on with their scores made ahead.
  bool ShareNow(const ScoresAhead* ahead) const {
    return !ahead && shareScores_ && scoreSeconds_ >= sharing_.roundScoreSeconds;
  }
  // Drops the candidates that the best so far already shows above it.
  void DropAbove(std::vector<Candidate>& candidates) const;
  // Raises the candidates' bounds by the planes from `from` on.
  void Lower(std::vector<Candidate>& candidates, std::size_t from);

  const plan::SearchPlan& plan_;
  const int slots_;
  TaskThreads& threads_;
  const threads::Sharing& sharing_;
  const std::int32_t n_, k_;
  std::vector<double> centred_;
  bounds::ScoreErrorBounds bounds_;
  PlaneSet planes_;
  scoring::PairScratch scratch_;
  Best best_;
  std::uint64_t scored_ = 0, scoredAhead_ = 0;
  std::vector<double> residuals_;
  std::vector<std::int32_t> candidateColumns_;  // the walk's candidates' columns, k each
  // The rounds' candidates' eliminations, room for each, written where first made (not
  // filled ahead: under Wine each fresh page costs, and the helpers make most of them).
  std::unique_ptr<double[]> factors_;
  // Whether the rounds may have their exact scores made ahead on helpers (there are
  // helpers), and the time the calling thread spent on exact scores: from
  // Sharing::roundScoreSeconds on, the rounds go on with them made ahead.
  bool shareScores_ = false;
  double scoreSeconds_ = 0.0;
  // Where the rounds stand: the round, and in the last stretch (one candidate after
  // another, sorted) the next candidate.
  int round_ = 0;
  bool last_ = false;
  std::size_t lastAt_ = 0;
};

bool BoundedSearch::Prepare() {
  bounds::CentredSums(plan_, centred_);
  // Observations held out: the factor c of P_all ≤ c·P_fit carries the bounds from the
  // fitted observations to all of them (docs/search/absolute-error-walk.md, step 5).
  double inflation = 1.0;
  if (plan_.fitted < plan_.N) {
    inflation = bounds::HeldInflationBound(plan_);
    if (!(inflation >= 1.0)) return false;
  }
  bounds_ = bounds::BoundScoreErrors(plan_, centred_, inflation);
  if (!bounds_.proven || !(bounds_.centredEigen > 0.0) || !std::isfinite(bounds_.weightsApart) ||
      !std::isfinite(bounds_.weightsNorm))
    return false;
  return planes_.Usable();
}

double BoundedSearch::Against() const {
  return std::isfinite(best_.score) ? std::nextafter(best_.score, std::numeric_limits<double>::infinity())
                                    : std::numeric_limits<double>::quiet_NaN();
}

bool BoundedSearch::Score(const std::vector<std::int32_t>& cols, const AheadScore* ahead) {
  ++scored_;
  // The full score has the bits of the pass that ends with it, and the pass against
  // Against() stops early only where the full score is above the best: either way Offer
  // leaves the best as it is. A score that was not made, or is NaN, is made again here.
  if (ahead && ahead->exact && !std::isnan(ahead->score)) {
    ++scoredAhead_;
    best_.Offer(ahead->score, cols);
    return true;
  }
  double score = kNoScore;
  bool fitted = false;
  const auto begun = std::chrono::steady_clock::now();
  const bool exact = scoring::ScoreSelection(plan_, cols, Against(), scratch_, score, fitted);
  scoreSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // Shown ≥ against: it cannot be the best. The bounds exclude failed fits and NaN scores.
  if (!exact) return fitted;
  if (std::isnan(score)) return false;
  best_.Offer(score, cols);
  return true;
}

double BoundedSearch::BarSum() const {
  const double b = best_.score;
  const double sum =
      plan_.mode == kScoreMeanAbsoluteError ? b * static_cast<double>(plan_.N) * (1.0 + 4.0 * kernels::kUnit) : b;
  return SumThreshold(plan_, sum);
}

bool BoundedSearch::FitResiduals(const std::vector<std::int32_t>& cols) {
  std::vector<double> w;
  if (!FitInDouble(plan_, centred_, cols, w)) return false;
  const std::vector<std::size_t> index(cols.begin(), cols.end());
  residuals_.resize(static_cast<std::size_t>(plan_.N));
  Residuals(plan_, plan_.scored.targets, index.data(), w.data() + 1, index.size(), w[0], residuals_.data());
  return true;
}

double BoundedSearch::SumInDouble(const std::vector<std::int32_t>& cols) {
  if (!FitResiduals(cols)) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (double r : residuals_) sum += std::fabs(r);
  return sum;
}

void BoundedSearch::AddPlane(const std::vector<std::int32_t>& cols) {
  if (planes_.Full() || !FitResiduals(cols)) return;
  planes_.Add(residuals_);
}

void BoundedSearch::AddFitPlanes() {
  std::vector<std::int32_t> all(static_cast<std::size_t>(n_));
  std::iota(all.begin(), all.end(), 0);
  if (!FitResiduals(all)) return;
  const double* t = plan_.scored.targets;
  const double mean = plan_.scored.mean;
  std::vector<double> fit(residuals_.size());
  for (std::size_t i = 0; i < fit.size(); ++i) fit[i] = t[i] - residuals_[i] - mean;
  for (int l = 0; l < kFitPlanes && !planes_.Full(); ++l) {
    const double lambda = static_cast<double>(l) / kFitPlanes;
    for (std::size_t i = 0; i < fit.size(); ++i) residuals_[i] = (t[i] - mean) - lambda * fit[i];
    planes_.Add(residuals_);
  }
}

bool BoundedSearch::PassedOver(const std::vector<std::int32_t>& cols) {
  // Its own plane lies closest below its sum: where that shows it above the best, it needs
  // no exact score.
  const std::size_t own = planes_.count();
  AddPlane(cols);
  return planes_.count() > own && planes_.Reduce(cols, own) > CandidateCut();
}

bool BoundedSearch::Resolve(const std::vector<std::int32_t>& cols) { return PassedOver(cols) || Score(cols); }

bool BoundedSearch::ResolveCandidate(const Candidate& c, ScoresAhead* ahead) {
  const std::vector<std::int32_t> cols = SelectionOf(c);
  if (!ahead) return Resolve(cols);
  if (PassedOver(cols)) return true;
  // Its exact score: the one a helper made, or made here where none had taken it.
  return Score(cols, ahead->TakeOrWait(static_cast<std::size_t>(c.ahead)));
}

void BoundedSearch::AskAhead(std::vector<Candidate>& candidates, std::size_t from, std::size_t to,
                             ScoresAhead& ahead) {
  std::vector<std::size_t> order;
  for (std::size_t i = from; i < to; ++i) {
    Candidate& c = candidates[i];
    if (c.ahead < 0) c.ahead = static_cast<std::ptrdiff_t>(ahead.Add(SelectionOf(c)));
    if (!ahead.Taken(static_cast<std::size_t>(c.ahead))) order.push_back(static_cast<std::size_t>(c.ahead));
  }
  ahead.Ask(order);
}

bool BoundedSearch::Direct(const std::vector<std::int32_t>& essential) {
  std::vector<std::int32_t> others;
  for (std::int32_t c = 0; c < n_; ++c)
    if (!std::binary_search(essential.begin(), essential.end(), c)) others.push_back(c);
  const std::size_t free = static_cast<std::size_t>(k_) - essential.size();
  std::vector<std::size_t> pick(free);
  std::iota(pick.begin(), pick.end(), std::size_t{0});
  std::vector<std::vector<std::int32_t>> all;
  for (;;) {
    std::vector<std::int32_t> cols(essential);
    for (std::size_t i : pick) cols.push_back(others[i]);
    std::sort(cols.begin(), cols.end());
    all.push_back(cols);
    std::size_t i = free;
    while (i > 0 && pick[i - 1] == others.size() - free + i - 1) --i;
    if (i == 0) break;
    ++pick[i - 1];
    for (std::size_t j = i; j < free; ++j) pick[j] = pick[j - 1] + 1;
  }
  std::sort(all.begin(), all.end());
  // The best's plane passes over most of them without their solves.
  if (all.size() > 1) AddPlane(best_.columns);
  for (const auto& cols : all) {
    if (planes_.count() > 0 && planes_.Reduce(cols, 0) > CandidateCut()) continue;
    if (!Resolve(cols)) return false;
  }
  return true;
}

bool BoundedSearch::Walk(const std::vector<std::int32_t>& essential, std::vector<Candidate>& candidates) {
  const std::uint64_t selections = SelectionCount(n_, k_);
  const std::uint64_t cap = std::max<std::uint64_t>(4096, selections / 100);
  // The walk gives up early where the candidates met so far, against the selections
  // walked, point past the cap (they come at much the same rate all through).
  const std::int32_t held = static_cast<std::int32_t>(essential.size());
  const double walkable = static_cast<double>(SelectionCount(n_ - held, k_ - held));
  WalkBudget budget{cap, kEarlyCandidates, static_cast<double>(cap) / walkable, walkable * kMeasuredShare};
  const double bar = BarSum();
  const int slots = selections >= sharing_.walkSelections ? slots_ : 1;
  std::vector<std::unique_ptr<TreeWalk>> walkers;
  for (int i = 0; i < slots; ++i)
    walkers.push_back(std::make_unique<TreeWalk>(centred_, planes_.planes(), n_, k_, essential, bar, budget));
  const std::vector<std::vector<std::int32_t>> tasks = WalkTasks(n_, k_);
  std::atomic<bool> ok{true};
  threads::RunOnHelpers(
      threads_, slots - 1, tasks.size(), sharing_.helpersWorthSeconds,
      [&](std::size_t i, int slot) {
        if (!ok.load(std::memory_order_relaxed)) return;
        try {
          if (!walkers[static_cast<std::size_t>(slot)]->Walk(tasks[i])) ok = false;
        } catch (...) {
          ok = false;
        }
      },
      sharing_.waitForHelpers);
  if (!ok) return false;
  // Merged as the walkers kept them, flat; the rounds' order of them does not depend on
  // this one (RoundsInOrder).
  std::size_t count = 0;
  for (const auto& w : walkers) count += w->keptLows().size();
  candidateColumns_.clear();
  candidateColumns_.reserve(count * static_cast<std::size_t>(k_));
  candidates.reserve(count);
  for (const auto& w : walkers) {
    for (double low : w->keptLows()) candidates.push_back(Candidate{low, static_cast<std::uint32_t>(candidates.size())});
    candidateColumns_.insert(candidateColumns_.end(), w->keptColumns().begin(), w->keptColumns().end());
  }
  return true;
}

void BoundedSearch::Lower(std::vector<Candidate>& candidates, std::size_t from) {
  // Each candidate's elimination is kept: the new planes' columns go through the same
  // operations (PlaneSet::ReduceFactored) at a fraction of the cost. Many candidates
  // (the first round's, whose eliminations are made here) are shared with the helpers;
  // each candidate's bound is its own, whichever thread makes it.
  const std::size_t chunk = std::clamp<std::size_t>(candidates.size() / (4 * static_cast<std::size_t>(slots_)), 16, kLowerChunk);
  const std::size_t chunks = (candidates.size() + chunk - 1) / chunk;
  // From roundCandidates on the work is known to pay for the helpers: they are asked for
  // at once, not after the calling thread's first tenth of a millisecond.
  const int helpers = candidates.size() >= sharing_.roundCandidates && chunks > 1 ? slots_ - 1 : 0;
  std::vector<std::vector<double>> work(static_cast<std::size_t>(helpers) + 1);
  threads::RunOnHelpers(
      threads_, helpers, chunks, 0.0,
      [&](std::size_t part, int slot) {
        std::vector<double>& scratch = work[static_cast<std::size_t>(slot)];
        const std::size_t end = std::min(candidates.size(), (part + 1) * chunk);
        const std::size_t k = static_cast<std::size_t>(k_), each = k * (k + 1) / 2;
        for (std::size_t i = part * chunk; i < end; ++i) {
          Candidate& c = candidates[i];
          if (c.singular) continue;
          const std::int32_t* cols = ColumnsOf(c);
          double* factor = factors_.get() + static_cast<std::size_t>(c.at) * each;
          if (!c.factored) {
            c.factored = true;
            if (!planes_.Factor(cols, k, factor, scratch)) {
              c.singular = true;
              continue;
            }
          }
          c.low = std::max(c.low, planes_.ReduceFactored(cols, k, factor, from, scratch));
        }
      },
      sharing_.waitForHelpers && helpers > 0);
}

void BoundedSearch::DropAbove(std::vector<Candidate>& candidates) const {
  const double cut = CandidateCut();
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [cut](const Candidate& c) { return c.low > cut; }),
                   candidates.end());
}

bool BoundedSearch::Rounds(std::vector<Candidate>& candidates) {
  // Room for every candidate's elimination, made when first needed (Lower).
  const std::size_t each = static_cast<std::size_t>(k_) * static_cast<std::size_t>(k_ + 1) / 2;
  factors_.reset(new double[std::max<std::size_t>(1, candidates.size() * each)]);
  const RoundsEnd alone = RoundsInOrder(candidates, nullptr);
  if (alone != RoundsEnd::kShare) return alone == RoundsEnd::kDone;
  // The rest with the scores made ahead. Task 0 is the rounds, whichever thread takes it;
  // every other task helps until they are through. The rounds' own work (planes, best,
  // scratch_) is touched by task 0 alone, and every thread is joined before the search
  // goes on.
  const int helpers = AheadHelpers();
  ScoresAhead ahead(plan_);
  std::vector<scoring::PairScratch> scratch(static_cast<std::size_t>(helpers) + 1);
  for (scoring::PairScratch& s : scratch) s.usePlanes = false;
  RoundsEnd shared = RoundsEnd::kFailed;
  std::exception_ptr error;
  threads::RunOnHelpers(
      threads_, helpers, static_cast<std::size_t>(helpers) + 1, 0.0,
      [&](std::size_t task, int slot) {
        if (task > 0) {
          ahead.Help(scratch[static_cast<std::size_t>(slot)]);
          return;
        }
        try {
          shared = RoundsInOrder(candidates, &ahead);
        } catch (...) {
          error = std::current_exception();
        }
        ahead.Close();
      },
      sharing_.waitForHelpers);
  if (error) std::rethrow_exception(error);
  return shared == RoundsEnd::kDone;
}

BoundedSearch::RoundsEnd BoundedSearch::RoundsInOrder(std::vector<Candidate>& candidates,
                                                      ScoresAhead* ahead) {
  // By the bound, then the columns (as selections compare: no two candidates share them).
  auto byLow = [this](const Candidate& a, const Candidate& b) {
    if (a.low != b.low) return a.low < b.low;
    const std::int32_t *x = ColumnsOf(a), *y = ColumnsOf(b);
    return std::lexicographical_compare(x, x + k_, y, y + k_);
  };
  // Each round's choice and order are those of byLow, a strict order of the candidates,
  // however the rest lie: asking ahead for more than a round's changes neither.
  const std::size_t look = ahead ? kLookAhead : 0;
  for (; !last_ && !candidates.empty(); ++round_) {
    if (ShareNow(ahead)) return RoundsEnd::kShare;
    DropAbove(candidates);
    if (candidates.empty()) break;
    if (round_ >= kRounds || planes_.Full()) {
      std::sort(candidates.begin(), candidates.end(), byLow);
      last_ = true;
      break;
    }
    const std::size_t take = std::min(kPerRound, candidates.size());
    const std::size_t sorted = std::min(take + look, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(sorted),
                      candidates.end(), byLow);
    if (ahead) AskAhead(candidates, 0, sorted, *ahead);
    // Each gives its plane first, which lies closest below its own sum: where that shows it
    // above the best, it needs no exact score.
    const std::size_t from = planes_.count();
    for (std::size_t i = 0; i < take; ++i)
      if (!ResolveCandidate(candidates[i], ahead)) return RoundsEnd::kFailed;
    candidates.erase(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(take));
    // The lower best first, then the new planes on those it leaves.
    DropAbove(candidates);
    if (planes_.count() > from) Lower(candidates, from);
  }
  if (!last_) return RoundsEnd::kDone;
  // One after another; where helpers make the scores ahead, a few per helper past the one
  // reached, so that few are made that a lower best would have spared.
  const std::size_t window = kAheadPerHelper * static_cast<std::size_t>(AheadHelpers());
  std::size_t asked = lastAt_;
  for (; lastAt_ < candidates.size(); ++lastAt_) {
    if (ShareNow(ahead)) return RoundsEnd::kShare;
    if (ahead && 2 * (asked - lastAt_) <= window && asked < candidates.size()) {
      asked = std::min(candidates.size(), lastAt_ + window);
      AskAhead(candidates, lastAt_, asked, *ahead);
    }
    if (!ResolveCandidate(candidates[lastAt_], ahead)) return RoundsEnd::kFailed;
  }
  return RoundsEnd::kDone;
}

bool BoundedSearch::FirstBar(const std::vector<std::vector<std::int32_t>>& leaders) {
  std::size_t pick = leaders.size();
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < leaders.size(); ++i) {
    const double sum = SumInDouble(leaders[i]);
    if (sum < lowest) {
      lowest = sum;
      pick = i;
    }
  }
  if (pick == leaders.size() || !Score(leaders[pick])) return false;
  shareScores_ = slots_ > 1;
  return best_.score > 0.0 && IsBetterScore(plan_.mode, best_.score, StartingScore(plan_.mode));
}

bool BoundedSearch::WalkAndRounds(const std::vector<std::vector<std::int32_t>>& leaders,
                                  const std::vector<std::int32_t>& essential, AbsoluteErrorOutcome& out) {
  // The planes: those along the fit of every column, the signs of the best selections'
  // residuals, and of the best's without each of its columns (a selection without one of
  // them leaves that column's share in its residual, which the best's own signs do not
  // see). The first, the signs of t − t̄, passes over most selections on its own, on any
  // data (docs/search/absolute-error-walk.md, "The planes"); the walk tries the others
  // only where it does not.
  std::vector<std::vector<std::int32_t>> sources{best_.columns};
  for (const auto& cols : leaders)
    if (cols != best_.columns) sources.push_back(cols);
  if (k_ >= 2)
    for (std::size_t drop = 0; drop < best_.columns.size(); ++drop) {
      sources.push_back(best_.columns);
      sources.back().erase(sources.back().begin() + static_cast<std::ptrdiff_t>(drop));
    }
  AddFitPlanes();
  for (const auto& cols : sources) AddPlane(cols);
  std::vector<Candidate> candidates;
  const bool walked = Walk(essential, candidates);
  out.candidates = candidates.size();
  return walked && Rounds(candidates);
}

bool BoundedSearch::Run(AbsoluteErrorOutcome& out) {
  if (!Prepare()) return false;
  const std::vector<std::vector<std::int32_t>> leaders = SquaredErrorLeaders(centred_, n_, k_, kTopSelections, plan_.fitted < plan_.N ? &plan_ : nullptr);
  if (leaders.empty() || !FirstBar(leaders)) return false;
  const std::vector<std::int32_t> essential = EssentialColumns(plan_, centred_, bounds_, BarSum());
  out.essential = essential.size();
  const std::int32_t held = static_cast<std::int32_t>(essential.size());
  const bool ok = SelectionCount(n_ - held, k_ - held) <= kScoredDirectly ? Direct(essential)
                                                                  : WalkAndRounds(leaders, essential, out);
  if (!ok) return false;
  out.best = best_.columns;
  out.rMax = best_.score;
  out.scored = scored_;
  out.scoredAhead = scoredAhead_;
  out.planes = planes_.count();
  return IsBetterScore(plan_.mode, best_.score, StartingScore(plan_.mode));
}

}  // namespace

bool AbsoluteErrorSearch(const plan::SearchPlan& plan, int slots, AbsoluteErrorOutcome& out, TaskThreads* helperThreads,
                         const threads::Sharing& sharing) {
  if (plan.mode != kScoreMeanAbsoluteError && plan.mode != kScoreSumAbsoluteError) return false;
  if (plan.kind != kernels::ScoreKind::kAbsoluteError || !plan.partialExit || plan.fitted > plan.N) return false;
  if (plan.k < 1 || plan.k >= plan.n || plan.fitted < plan.k + 2 || slots < 1) return false;
  if (plan.gramStride != static_cast<std::size_t>(plan.n) + 2 || plan.scored.count != plan.N) return false;
  BoundedSearch search(plan, slots, helperThreads ? *helperThreads : ThreadPerTask(), sharing);
  return search.Run(out);
}

}  // namespace tarnix::absolute_error
