// What the engine itself gives for a problem, to hold the methods' results against: the
// fit over a row table built straight from the columns, with the trace captured in memory.
#pragma once

#include <string>
#include <vector>

#include "fixtures/worked_trace.h"

namespace tarnix_test {

struct EngineFit {
  int result = 0;
  std::vector<double> weights;
  std::vector<double> forecasts;
  double ratio = 0.0;
  std::string trace;
};

// columns[col][obs]; targets[obs].
EngineFit FitWithEngine(const std::vector<std::vector<double>>& columns,
                        const std::vector<double>& targets);

// The trace of the worked example: one input column 1, 2, 3, 4 and targets 2, 4, 5, 8.
using tarnix_fixtures::kWorkedTrace;

// A problem of K columns and N observations with a known pattern and some noise, whose
// fit is well conditioned; `seed` varies the data.
void MakeProblem(int K, int N, int seed, std::vector<std::vector<double>>& columns,
                 std::vector<double>& targets);

}  // namespace tarnix_test
