// The traced fit on random tables: no crash and no undefined behaviour; the outputs do not
// depend on whether the trace could be written; a failed fit writes nothing; the trace is
// the line-by-line text its formats give; and the exact determinant and inverse equal the
// literal cofactor expansion, bit for bit, on the fit's normal matrix and on random
// square matrices.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fit_and_score.h"
#include "engine/regression.h"
#include "engine/row_matrix.h"
#include "engine/literal_expansion.h"
#include "fuzz_bytes.h"

namespace tarnix::fuzzing {
namespace {

constexpr double kMarker = -777.25;  // in every output cell that the fit must not write

// A trace in memory that can refuse its open or its n-th write.
class MemoryTrace : public TraceFile {
 public:
  explicit MemoryTrace(int failAt) : failAt_(failAt) {}
  bool Open() override {
    text.clear();
    return failAt_ != 0;
  }
  bool Write(const char* data, std::size_t size) override {
    if (++writes_ == failAt_) return false;
    text.append(data, size);
    return true;
  }
  void Close() override {}
  std::string text;

 private:
  int failAt_;  // 0: the open fails; n > 0: write n fails; below 0: nothing fails
  int writes_ = 0;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "traced fit: %s\n", what);
  std::abort();
}

void Append(std::string& s, const char* format, double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, v);
  s += buf;
}
void AppendCount(std::string& s, const char* format, unsigned a, unsigned b = 0) {
  char buf[80];
  std::snprintf(buf, sizeof buf, format, a, b);
  s += buf;
}

// The trace as its line formats give it.
std::string ExpectedTrace(const std::vector<const double*>& rows, int M, int N, const double* y,
                          const double* forecasts, bool fitted) {
  std::string s;
  for (int var = 0; var < M; ++var) {
    s += "Input Data > ";
    for (int obs = 0; obs < N; ++obs) Append(s, "%.2f, ", rows[obs][var]);
    s += "\r\n";
  }
  double sum = 0.0;
  for (int obs = 0; obs < N; ++obs) {
    AppendCount(s, "Target input z > %u [", static_cast<unsigned>(obs));
    Append(s, "%.2f]\r\n", y[obs]);
    sum = sum + y[obs];
  }
  const double mean = N == 0 ? 0.0 : sum / N;
  Append(s, "Target Avg = %.2f  \r\n", mean);
  if (!fitted) return s;
  AppendCount(s, "N = %u  M = %u  \r\n", static_cast<unsigned>(N), static_cast<unsigned>(M));
  double ssr = 0.0, sst = 0.0;
  for (int obs = 0; obs < N; ++obs) {
    s += "Test Data > ";
    for (int var = 0; var < M; ++var) Append(s, "%.2f, ", rows[obs][var]);
    s += "\r\n";
    Append(s, "Forecast %.2f  ", forecasts[obs]);
    Append(s, "Target %.2f\r\n", y[obs]);
    const double d = forecasts[obs] - mean, e = y[obs] - mean;
    ssr = d * d + ssr;
    sst = e * e + sst;
  }
  Append(s, "ssr = %.2f ", sst);
  Append(s, "sse = %.2f\r\n", ssr);
  return s;
}

void CompareWithLiteral(const CRowMatrix& a) {
  double exact = 0.0, literal = 0.0;
  Determinant(a, exact);
  reference::LiteralDeterminant(a, literal);
  if (!Same(exact, literal)) Fail("determinant differs from the literal expansion");
  CRowMatrix inverse, literalInverse;
  const int got = InvertMatrix(a, inverse);
  const int want = reference::LiteralInvert(a, literalInverse);
  if (got != want) Fail("inverse: singular by one route only");
  if (inverse.Count() != literalInverse.Count()) Fail("inverse of another size");
  const int n = a.Count() - 1;
  for (int i = 1; got && i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (!Same(inverse[i][j], literalInverse[i][j])) Fail("inverse differs from the literal expansion");
}

void Run(FuzzedDataProvider& in) {
  const int M = in.ConsumeIntegralInRange(0, 5);
  const int N = in.ConsumeIntegralInRange(0, 10);
  std::vector<double> made;
  std::vector<std::vector<double>> table(static_cast<std::size_t>(N), std::vector<double>(static_cast<std::size_t>(M) + 1));
  for (auto& row : table)
    for (int var = 0; var < M; ++var) made.push_back(row[static_cast<std::size_t>(var)] = NextValue(in, made));
  std::vector<double> y(static_cast<std::size_t>(N));
  for (double& t : y) made.push_back(t = NextValue(in, made));
  std::vector<const double*> rows;
  for (auto& row : table) rows.push_back(row.data());
  const int failAt = in.ConsumeIntegralInRange(-1, 3);

  struct Outputs {
    std::vector<double> weights, forecasts;
    double ratio = kMarker;
    int result = -1;
    std::vector<double> weightList = {9.0};
  };
  auto fit = [&](TraceFile* trace) {
    Outputs o;
    o.weights.assign(static_cast<std::size_t>(M) + 1 + 2, kMarker);  // one guard cell each side
    o.forecasts.assign(static_cast<std::size_t>(N) + 2, kMarker);
    o.result = FitAndScore(rows.data(), M, N, y.data(), o.weights.data() + 1, o.ratio, o.forecasts.data() + 1, trace,
                           &o.weightList);
    return o;
  };
  MemoryTrace full(-1), failing(failAt);
  const Outputs traced = fit(&full);
  const Outputs broken = fit(&failing);
  const Outputs untraced = fit(nullptr);

  for (const Outputs* o : {&broken, &untraced}) {
    if (o->result != traced.result || !Same(o->ratio, traced.ratio)) Fail("the trace changed the outcome");
    for (std::size_t i = 0; i < o->weights.size(); ++i)
      if (!Same(o->weights[i], traced.weights[i])) Fail("the trace changed the weights");
    for (std::size_t i = 0; i < o->forecasts.size(); ++i)
      if (!Same(o->forecasts[i], traced.forecasts[i])) Fail("the trace changed the forecasts");
  }
  if (traced.result != 0 && traced.result != 1) Fail("result other than 0 or 1");
  if (Bits(traced.weights.front()) != Bits(kMarker) || Bits(traced.weights.back()) != Bits(kMarker) ||
      Bits(traced.forecasts.front()) != Bits(kMarker) || Bits(traced.forecasts.back()) != Bits(kMarker))
    Fail("a store outside the output arrays");
  if (traced.result == 0) {
    for (double w : traced.weights)
      if (Bits(w) != Bits(kMarker)) Fail("a failed fit wrote weights");
    for (double f : traced.forecasts)
      if (Bits(f) != Bits(kMarker)) Fail("a failed fit wrote forecasts");
    if (traced.ratio != 0.0) Fail("a failed fit left a ratio");
  } else if (traced.ratio >= 1.0 || traced.ratio < 0.0) {
    Fail("fit ratio outside [0, 1)");
  }
  if (traced.weightList.size() != 20) Fail("the weight list does not hold twenty values");
  if (full.text != ExpectedTrace(rows, M, N, y.data(), traced.forecasts.data() + 1, traced.result == 1))
    Fail("the trace is not what its line formats give");

  // The normal matrix of the fit, as the solver forms it (intercept row first).
  CRowMatrix normal;
  AllocateMatrix(normal, M + 1, M + 1);
  for (int i = 0; i <= M; ++i)
    for (int j = 0; j <= M; ++j) {
      double s = 0.0;
      for (int obs = 0; obs < N; ++obs) {
        const double xi = i == 0 ? 1.0 : rows[obs][i - 1], xj = j == 0 ? 1.0 : rows[obs][j - 1];
        s = xi * xj + s;
      }
      normal[i + 1][j + 1] = s;
    }
  CompareWithLiteral(normal);

  // A random square matrix of order 1 … 6.
  const int n = in.ConsumeIntegralInRange(1, 6);
  CRowMatrix square;
  AllocateMatrix(square, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) made.push_back(square[i][j] = NextValue(in, made));
  CompareWithLiteral(square);
}

}  // namespace
}  // namespace tarnix::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  tarnix::fuzzing::Run(in);
  return 0;
}
