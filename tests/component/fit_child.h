// The second process of the two-process test: the same test program started with
// --fit-child=<seed>. It waits for the parent's start signal, runs fits of its own problem
// for about a second, and exits 0 when every one of them returned S_OK with the engine's
// weights and forecasts.
#pragma once

namespace tarnix_test {

extern const char kFitChildFlag[];       // "--fit-child="
extern const char kFitChildStartEvent[];  // the parent's start signal
constexpr int kChildColumns = 3;
constexpr int kChildObservations = 20000;

int RunFitChild(int seed);

}  // namespace tarnix_test
