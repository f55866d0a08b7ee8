// The traced fit: least squares over a row table, a forecast of every observation, the
// fit ratio SSR / SST, and a plain-text trace of inputs, targets and forecasts.
#pragma once

#include <vector>

#include "trace_file.h"

namespace tarnix {

// rows[obs][var] for obs = 0 … N − 1, var = 0 … M − 1; targets[0 … N − 1].
// On success writes weights[0 … M] and forecasts[0 … N − 1], and ratio when the fit
// ratio is defined and below 1 (else ratio = 0.0); returns 1. Returns 0 when the normal
// matrix is singular; then neither array is written and ratio is 0.0. (The 32-bit 1 or 0
// is the legacy design's result of this routine; regression.h.) The trace never decides
// the outcome: when `trace` is null,
// cannot be opened or a write fails, the fit runs just the same and the trace is skipped
// or stops where the write failed. The trace is formatted on several threads when it is
// long (the bytes are the same). weightList (may be null) is emptied on entry and gets
// twenty values of 1.0 just before the solve. Exhausted memory, also in the solve, raises
// std::bad_alloc: what the fit had written by then stays, and the trace ends where it was.
int FitAndScore(const double* const* rows, int M, int N, const double* targets,
                double* weights, double& ratio, double* forecasts, TraceFile* trace,
                std::vector<double>* weightList);

}  // namespace tarnix
