#include "engine_reference.h"

#include "engine/fit_and_score.h"
#include "engine/trace_file.h"

namespace tarnix_test {

namespace {

class StringTrace : public tarnix::TraceFile {
 public:
  bool Open() override {
    text.clear();
    return true;
  }
  bool Write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
  void Close() override {}
  std::string text;
};

}  // namespace

EngineFit FitWithEngine(const std::vector<std::vector<double>>& columns,
                        const std::vector<double>& targets) {
  const int K = static_cast<int>(columns.size());
  const int N = static_cast<int>(targets.size());
  std::vector<std::vector<double>> rows(N, std::vector<double>(K > 0 ? K : 1));
  std::vector<const double*> pointers(N);
  for (int obs = 0; obs < N; ++obs) {
    for (int col = 0; col < K; ++col) rows[obs][col] = columns[col][obs];
    pointers[obs] = rows[obs].data();
  }
  EngineFit fit;
  fit.weights.assign(K + 1, 0.0);
  fit.forecasts.assign(N, 0.0);
  StringTrace trace;
  fit.result = tarnix::FitAndScore(pointers.data(), K, N, targets.data(), fit.weights.data(),
                                   fit.ratio, fit.forecasts.data(), &trace, nullptr);
  fit.trace = trace.text;
  return fit;
}

void MakeProblem(int K, int N, int seed, std::vector<std::vector<double>>& columns,
                 std::vector<double>& targets) {
  columns.assign(K, std::vector<double>(N));
  targets.assign(N, 0.0);
  unsigned state = 2463534242u + 7919u * static_cast<unsigned>(seed);
  auto next = [&state] {  // xorshift: the same data on every platform
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state % 20001u) / 100.0 - 100.0;
  };
  for (int obs = 0; obs < N; ++obs) {
    double t = 3.0 + seed;
    for (int col = 0; col < K; ++col) {
      columns[col][obs] = next();
      t += (col % 2 ? -0.5 : 1.25) * (col + 1) * columns[col][obs];
    }
    targets[obs] = t + next() / 10.0;
  }
}

}  // namespace tarnix_test
