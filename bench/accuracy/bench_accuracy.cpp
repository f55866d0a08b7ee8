// Accuracy of the engine's least squares on the NIST StRD linear regression data sets:
// the weights the component computes (normal equations, inverse by cofactors) against the
// certified values, beside a Householder QR solution in double, for the columns as
// published and after centring or rescaling them.
//
//   bench_accuracy [--data=DIR]    DIR holds the <name>.dat files (default: the source tree's)
//
// Figures are LREs: the correct significant digits of the worst coefficient (15 at most,
// 0 when not even the first digit is right); the fit ratio's LRE is against the certified
// R-squared. Other arguments (those ./run bench hands every benchmark program) are ignored.
#include <cstdio>
#include <cstring>
#include <string>

#include "accuracy_measure.h"
#include "column_change.h"
#include "engine/regression.h"
#include "reference_data.h"

#ifndef TARNIX_ACCURACY_DATA
#define TARNIX_ACCURACY_DATA "data"
#endif

namespace {

void PrintFigure(const tarnix::accuracy::RouteResult& r) {
  if (r.solved)
    std::printf(" %9.1f", r.lre);
  else
    std::printf(" %9s", "singular");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnix::accuracy;
  std::string dir = TARNIX_ACCURACY_DATA;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) {
      dir = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: %s [--data=DIR]\n", argv[0]);
      return 0;
    }
  }

  std::printf("Least squares on the NIST StRD linear regression data sets: correct significant\n"
              "digits (LRE) of the worst coefficient against the certified values, 15 at most.\n"
              "cofactors = the component's route (normal equations, inverse by cofactors up to\n"
              "order %d, the order being the number of parameters); QR = Householder QR in double.\n"
              "Coefficients of changed columns are carried back to the published ones before\n"
              "they are judged. fit ratio = LRE of the component's fit ratio against R-squared.\n\n",
              tarnix::kExactInverseMaxOrder);
  std::printf("%-9s %5s  %-32s %9s %9s %9s\n", "data set", "order", "columns", "cofactors", "QR",
              "fit ratio");
  int failures = 0;
  for (const std::string& name : ReferenceDataNames()) {
    ReferenceData data;
    std::string error;
    if (!LoadReferenceData(dir + "/" + name + ".dat", data, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      ++failures;
      continue;
    }
    bool first = true;
    for (const ColumnChange& change : ColumnChangesFor(data)) {
      const Measurement m = Measure(data, change);
      if (first)
        std::printf("%-9s %5d  ", data.name.c_str(), data.Parameters());
      else
        std::printf("%-9s %5s  ", "", "");
      first = false;
      std::printf("%-32s", change.label.c_str());
      PrintFigure(m.engine);
      PrintFigure(m.qr);
      if (m.engine.solved && m.ratio == 0.0)
        std::printf(" %9s", "not kept");
      else if (m.engine.solved)
        std::printf(" %9.1f", m.ratioLre);
      else
        std::printf(" %9s", "-");
      std::printf("\n");
    }
  }
  if (failures > 0) std::fprintf(stderr, "%d data set(s) could not be read\n", failures);
  return failures > 0 ? 1 : 0;
}
