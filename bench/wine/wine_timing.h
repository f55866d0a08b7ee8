// Wall-clock timing for the Wine benchmarks: the performance counter, and the fastest of
// repeated runs after a warm-up.
#pragma once

#include <windows.h>

namespace tarnix_bench {

inline double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs `body` once to warm up (first-touch page faults, caches), then again until `budget`
// seconds have passed, at least twice; returns the fastest run in seconds.
template <class F>
double Time(F body, double budget = 0.3) {
  body();
  double best = 1e300;
  const double start = Now();
  int runs = 0;
  do {
    const double t0 = Now();
    body();
    const double t = Now() - t0;
    if (t < best) best = t;
    ++runs;
  } while (runs < 2 || Now() - start < budget);
  return best;
}

// As Time, but a call that takes `longSeconds` or more is timed by that one call (its
// first-touch costs are a vanishing share of it).
template <class F>
double TimeLong(F body, double budget, double longSeconds) {
  const double t0 = Now();
  body();
  const double once = Now() - t0;
  return once >= longSeconds ? once : Time(body, budget);
}

}  // namespace tarnix_bench
