// When a search shares its work with threads beyond the calling one. Each route decides by
// its size and by the clock: a thread can take the better part of a millisecond to start,
// so small searches stay on the calling thread. The defaults are the measured ones
// (docs/search/threads.md); tests force every threaded path on with Forced(), so that the
// shared walks are tested on purpose. No choice here changes a result.
#pragma once

#include <cstdint>

namespace tarnix::threads {

struct Sharing {
  // The windows of the fast search: the worker pool is started once `measuredAlone`
  // selections were scored on the calling thread, or fewer that took `measuredAloneSeconds`
  // (selections of many columns are slow), and the measured rate puts the rest at
  // `poolWorthSeconds` or more (≤ 0: started at once).
  double poolWorthSeconds = 0.01;
  std::uint64_t measuredAlone = 1000;
  double measuredAloneSeconds = 0.002;
  // The tree walks (superset, absolute error): walks over fewer selections than this stay
  // on the calling thread.
  std::uint64_t walkSelections = 20000;
  // The superset walk goes alone this long (with observations held out, at most
  // `heldAloneSeconds`) before it shares the rest; ≤ 0 shares from the start, whatever
  // the size.
  double aloneSeconds = 0.0003;
  double heldAloneSeconds = 0.0001;
  // Within a shared walk, the calling thread asks for helpers once it has spent this long
  // on the tasks.
  double helpersWorthSeconds = 0.0001;
  // For tests: the calling thread waits for a helper to take part before it takes a task
  // itself, and for the pool's workers to be up before the first window.
  bool waitForHelpers = false;
  // The absolute-error rounds share the bounds of their candidates with helpers from this
  // many candidates on, asking for them at once.
  std::uint64_t roundCandidates = 4096;
  // The absolute-error rounds have their candidates' exact scores made ahead on helpers
  // once the calling thread has spent this long on exact scores.
  double roundScoreSeconds = 0.002;

  // Every threaded path on from the start, whatever the size and the clock.
  static constexpr Sharing Forced() { return Sharing{0.0, 0, 0.0, 0, 0.0, 0.0, 0.0, true, 0, 0.0}; }
};

}  // namespace tarnix::threads
