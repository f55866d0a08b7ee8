// The branch and bound over supersets: the shared walk and the decision by exact scores
// (docs/search/superset-walk.md, "The decision" and "Threads").
#include "search/superset/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>

#include "search/combination.h"
#include "search/search_members.h"
#include "search/superset/tree.h"
#include "search/superset/walker.h"
#include "search/threads/helper_threads.h"

namespace tarnix::superset {

namespace {

using Task = Walker::Task;

// From this many candidates on, their exact scores are made on the helper threads too.
constexpr std::size_t kSharedScores = 8;

// The walk of the whole tree on the calling thread and, where it can be large, on up to
// scratch.size() − 1 helpers (docs/search/superset-walk.md, "Threads"). The tasks are nodes
// of one depth that can still beat the bar, in visit order: the root's children, then
// theirs, and so on (found on all threads) until there are enough tasks to share, or their
// children would be the selections themselves; then each task's subtree is walked.
class SharedWalk {
 public:
  SharedWalk(Tree& tree, std::vector<scoring::PairScratch>& scratch, TaskThreads& threads,
             const threads::Sharing& sharing, double aloneSeconds)
      : tree_(tree), scratch_(scratch), threads_(threads), sharing_(sharing), aloneSeconds_(aloneSeconds) {}

  // False when the bounds do not suit the data.
  bool Run();
  const std::vector<std::unique_ptr<Walker>>& walkers() const { return walkers_; }

 private:
  // Whether the walk can be large enough to share: the selections walked are those that
  // hold every essential column.
  bool WorthSharing() const;
  // The calling thread alone until its deadline (none when aloneSeconds ≤ 0); true when it
  // walked the whole tree, false when the rest is to be shared, false with failed_ when the
  // bounds do not suit the data.
  bool Alone();
  // Whether every selection under the node with these leading columns comes before the
  // node the walk alone stopped at (so that it was walked already).
  bool Walked(const std::vector<std::int32_t>& prefix) const;
  // The tasks one depth further down, those walked alone left out.
  bool Deepen();
  // Every task's subtree, on all threads.
  bool WalkTasks();
  // Runs work(task, walker) for every task on the threads; a failure or a raised error of
  // any ends the walk.
  template <class Work>
  bool OnAllThreads(const Work& work);

  Tree& tree_;
  std::vector<scoring::PairScratch>& scratch_;
  TaskThreads& threads_;
  const threads::Sharing& sharing_;
  const double aloneSeconds_;
  std::vector<std::unique_ptr<Walker>> walkers_;
  std::vector<std::int32_t> reached_;  // the node the walk alone stopped at
  std::vector<Task> tasks_{Task{{}, 1.0}};
  bool failed_ = false;
};

bool SharedWalk::WorthSharing() const {
  const std::int32_t essential = tree_.essentialCount();
  return aloneSeconds_ <= 0.0 ||
         SelectionCount(tree_.n() - essential, tree_.k() - essential) >= sharing_.walkSelections;
}

bool SharedWalk::Alone() {
  // Most trees are walked sooner than helpers could start. The nodes that the walk alone
  // finished (all before the one it stopped at, in visit order) are not walked again; the
  // node it stopped in is, whole, so some selections may be met twice, which changes
  // nothing (the same candidate, or the same exact score).
  if (aloneSeconds_ <= 0.0) return false;
  Walker& caller = *walkers_[0];
  caller.SetDeadline(std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(aloneSeconds_)));
  if (caller.WalkAll()) return true;
  failed_ = !caller.timedOut();
  reached_ = caller.reached();
  caller.Untimed();
  return false;
}

bool SharedWalk::Walked(const std::vector<std::int32_t>& prefix) const {
  const std::size_t common = std::min(prefix.size(), reached_.size());
  for (std::size_t i = 0; i < common; ++i)
    if (prefix[i] != reached_[i]) return prefix[i] < reached_[i];
  return false;
}

template <class Work>
bool SharedWalk::OnAllThreads(const Work& work) {
  const int helpers = static_cast<int>(walkers_.size()) - 1;
  threads::RunOnHelpers(
      threads_, helpers, tasks_.size(), sharing_.helpersWorthSeconds,
      [&](std::size_t i, int slot) {
        if (tree_.failed()) return;
        try {
          if (!work(tasks_[i], *walkers_[static_cast<std::size_t>(slot)], i)) tree_.Fail();
        } catch (...) {
          tree_.Fail();
        }
      },
      sharing_.waitForHelpers);
  return !tree_.failed();
}

bool SharedWalk::Deepen() {
  std::vector<std::vector<std::pair<std::int32_t, double>>> children(tasks_.size());
  const bool ok = OnAllThreads(
      [&children](const Task& task, Walker& walker, std::size_t i) { return walker.TaskChildren(task, children[i]); });
  if (!ok) return false;
  std::vector<Task> next;
  for (std::size_t i = 0; i < tasks_.size(); ++i)
    for (const auto& child : children[i]) {
      next.push_back(Task{tasks_[i].prefix, child.second});
      next.back().prefix.push_back(child.first);
    }
  next.erase(std::remove_if(next.begin(), next.end(), [&](const Task& t) { return Walked(t.prefix); }), next.end());
  tasks_.swap(next);
  return true;
}

bool SharedWalk::WalkTasks() {
  return OnAllThreads([](const Task& task, Walker& walker, std::size_t) { return walker.WalkTask(task); });
}

bool SharedWalk::Run() {
  walkers_.push_back(std::make_unique<Walker>(tree_, scratch_[0]));
  Walker& caller = *walkers_[0];
  if (!caller.Greedy()) return false;
  tree_.FindEssential();
  caller.Refresh();
  const int slots = WorthSharing() ? static_cast<int>(scratch_.size()) : 1;
  if (slots == 1) return caller.WalkAll();
  for (int i = 1; i < slots; ++i)
    walkers_.push_back(std::make_unique<Walker>(tree_, scratch_[static_cast<std::size_t>(i)]));
  if (Alone()) return true;
  if (failed_) return false;
  const std::size_t wanted = 2 * static_cast<std::size_t>(slots);
  for (std::int32_t depth = 0; depth < tree_.k() - 1 && tasks_.size() < wanted; ++depth)
    if (!Deepen()) return false;
  return WalkTasks();
}

// The candidates of all walkers that can reach `top`, each once, in visit order.
std::vector<const LeafEstimate*> Reaching(const std::vector<std::unique_ptr<Walker>>& walkers, double top) {
  std::vector<const LeafEstimate*> chosen;
  for (const auto& w : walkers)
    for (const LeafEstimate& c : w->candidates())
      if (c.upper() >= top) chosen.push_back(&c);
  auto byColumns = [](const LeafEstimate* a, const LeafEstimate* b) { return a->columns < b->columns; };
  auto same = [](const LeafEstimate* a, const LeafEstimate* b) { return a->columns == b->columns; };
  std::sort(chosen.begin(), chosen.end(), byColumns);
  chosen.erase(std::unique(chosen.begin(), chosen.end(), same), chosen.end());
  return chosen;
}

}  // namespace

bool SupersetSearch(const plan::SearchPlan& plan, std::vector<scoring::PairScratch>& scratch, SupersetOutcome& out,
                    TaskThreads* helperThreads, const threads::Sharing& sharing) {
  if (plan.mode != kScoreFitRatio || plan.kind != kernels::ScoreKind::kRatio || plan.k < 1 || plan.k >= plan.n)
    return false;
  if (plan.gramStride != static_cast<std::size_t>(plan.n) + 2 || plan.N < plan.k + 2 || scratch.empty()) return false;
  const bool held = plan.fitted < plan.N;
  if (held && (plan.fitted < plan.k + 2 || plan.fitted <= 0)) return false;
  Tree tree(plan, SelectionCount(plan.n, plan.k));
  if (!tree.Prepare()) return false;
  // With observations held out the leaves need bounds of their own and a large tree is
  // seldom done within the walk alone: sharing it sooner pays (measured under Wine).
  const double alone =
      std::max(held ? std::min(sharing.aloneSeconds, sharing.heldAloneSeconds) : sharing.aloneSeconds, 0.0);
  SharedWalk walk(tree, scratch, helperThreads ? *helperThreads : ThreadPerTask(), sharing, alone);
  if (!walk.Run()) return false;
  scoring::PairScratch& s = scratch[0];

  // The selection that set the bar, scored exactly (held out, the greedy choice's score
  // when that set it), is a candidate too: its score and weights are kept for its turn.
  ExactFit known = tree.greedyFit();
  if (known.columns != tree.barSelection()) {
    double score = kNoScore;
    if (!ExactScore(plan, tree.barSelection(), s, score)) return false;
    known = ExactFit{tree.barSelection(), score, ScoredWeights(plan, s)};
  }
  const double top = known.score;
  if (!(top >= tree.bar()) || !(top > 0.0)) return false;
  const std::vector<const LeafEstimate*> chosen = Reaching(walk.walkers(), top);

  // Only candidates that can beat belowTop matter: the best's exact score reaches top. A
  // candidate that provably cannot beat it needs no pass over the observations (the bound on
  // its sums shows it). Each exact score is the candidate's own whichever thread makes it,
  // so many candidates are scored on the helpers and replayed here in visit order.
  const double belowTop = std::nextafter(top, -std::numeric_limits<double>::infinity());
  std::vector<double> scores(chosen.size(), kNoScore);
  std::vector<char> exact(chosen.size(), 0);
  std::vector<std::vector<double>> weights(chosen.size());
  std::vector<char> isKnown(chosen.size(), 0);
  std::size_t unknown = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    isKnown[i] = chosen[i]->columns == known.columns;
    if (isKnown[i]) {
      scores[i] = known.score;
      exact[i] = 1;
      weights[i] = known.weights;
    } else {
      ++unknown;
    }
  }
  const int helpers = unknown >= kSharedScores ? static_cast<int>(scratch.size()) - 1 : 0;
  std::atomic<bool> failed{false};
  if (helpers > 0) {
    threads::RunOnHelpers(
        helperThreads ? *helperThreads : ThreadPerTask(), helpers, chosen.size(), sharing.helpersWorthSeconds,
        [&](std::size_t i, int slot) {
          if (isKnown[i]) return;
          try {
            bool fitted = false;
            scoring::PairScratch& own = scratch[static_cast<std::size_t>(slot)];
            exact[i] = scoring::ScoreSelection(plan, chosen[i]->columns, belowTop, own, scores[i], fitted);
            if (exact[i]) weights[i] = ScoredWeights(plan, own);
          } catch (...) {
            failed = true;
          }
        },
        sharing.waitForHelpers);
    if (failed) return false;
  }
  double rMax = StartingScore(plan.mode);
  bool any = false;
  std::size_t bestAt = chosen.size();
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const LeafEstimate* c = chosen[i];
    if (helpers == 0 && !isKnown[i]) {
      bool fitted = false;
      exact[i] = scoring::ScoreSelection(plan, c->columns, std::max(rMax, belowTop), s, scores[i], fitted);
      if (exact[i]) weights[i] = ScoredWeights(plan, s);
    }
    if (!exact[i]) continue;
    const double score = scores[i];
    // Every exact score is also a check of the margins: one outside its estimate's margin
    // means they do not hold for these data, and nothing is decided here.
    if (!(std::fabs(score - c->estimate) <= c->margin)) return false;
    if (IsBetterScore(plan.mode, score, rMax)) {
      rMax = score;
      out.best = c->columns;
      bestAt = i;
      any = true;
    }
  }
  if (bestAt < chosen.size()) out.weights = std::move(weights[bestAt]);
  out.rMax = rMax;
  out.candidates = chosen.size();
  out.essential = tree.essentialCount();
  // The selection that set the bar is among the candidates and scored above 0.0.
  return any && rMax >= top;
}

}  // namespace tarnix::superset
