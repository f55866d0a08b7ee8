/*
 * Runs FitAndScore end to end and checks its return value, weights, forecasts, ratio and trace
 * text. Rows turns columns of input variables into the row pointers the function takes, and
 * several outputs start from marker values, so untouched ones can be told from written ones. The
 * trace goes to a real file that is read back byte for byte, or to FailingTrace, which refuses to
 * open or runs out of budget. ReferenceTrace rebuilds the expected text for long inputs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fit_and_score.h"
#include "fixtures/worked_trace.h"

namespace tarnix {
namespace {

std::string TempPath(const char* name) {
  return ::testing::TempDir() + name;
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps each "\r\n" as written, so the exact comparisons cover the line ends too.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Row table over columns given input variable by input variable.
struct Rows {
  // {{1, 2, 3}, {2, 4, 6}} with N = 3 becomes {1, 2, 0}, {2, 4, 0}, {3, 6, 0}. `data` has its full
  // size from the start and a row's pointer is taken after its last push_back, so the pointers
  // stay valid. A copy of Rows would still point into the original's rows.
  Rows(const std::vector<std::vector<double>>& vars, int N) : data(static_cast<std::size_t>(N)) {
    for (int obs = 0; obs < N; ++obs) {
      for (const auto& v : vars) data[static_cast<std::size_t>(obs)].push_back(v[static_cast<std::size_t>(obs)]);
      data[static_cast<std::size_t>(obs)].push_back(0.0);
      ptrs.push_back(data[static_cast<std::size_t>(obs)].data());
    }
  }
  std::vector<std::vector<double>> data;
  std::vector<const double*> ptrs;
};

using tarnix_fixtures::kWorkedTrace;

TEST(FitAndScore, WorkedExampleWeightsForecastsRatioAndTrace) {
  const std::string path = TempPath("fit_worked.txt");
  WriteAll(path, std::string(4000, 'x'));  // an older, longer trace is replaced whole
  StdioTraceFile trace(path);
  Rows rows({{1, 2, 3, 4}}, 4);
  const double targets[] = {2, 4, 5, 8};
  double w[2] = {-1, -1}, f[4] = {}, ratio = -1;
  std::vector<double> weightList = {3.0};
  ASSERT_EQ(FitAndScore(rows.ptrs.data(), 1, 4, targets, w, ratio, f, &trace, &weightList), 1);
  EXPECT_EQ(w[0], 0.0);
  // The slope is 9.5 / 5 = 1.9 and the intercept 4.75 - 1.9 * 2.5 = 0. The comparison is exact, so
  // merely reordering the arithmetic of the fit can break it.
  EXPECT_EQ(w[1], 1.9000000000000004);
  EXPECT_DOUBLE_EQ(f[0], 1.9);
  EXPECT_DOUBLE_EQ(f[3], 7.6);
  // Around the mean 4.75 the forecasts have a sum of squares of 1.9 * 1.9 * 5 = 18.05, the targets
  // one of 18.75.
  EXPECT_NEAR(ratio, 18.05 / 18.75, 1e-12);
  EXPECT_EQ(weightList, std::vector<double>(20, 1.0));
  EXPECT_EQ(ReadAll(path), kWorkedTrace);
}

TEST(FitAndScore, SingularFitEndsTraceAfterTheMean) {
  const std::string path = TempPath("fit_singular.txt");
  StdioTraceFile trace(path);
  // The second variable is twice the first, so the weights are not determined. Weights and
  // forecasts keep their 7s, while the ratio is set to 0.
  Rows rows({{1, 2, 3}, {2, 4, 6}}, 3);
  const double targets[] = {1, 2, 3};
  double w[3] = {7, 7, 7}, f[3] = {7, 7, 7}, ratio = -1;
  EXPECT_EQ(FitAndScore(rows.ptrs.data(), 2, 3, targets, w, ratio, f, &trace, nullptr), 0);
  EXPECT_EQ(ratio, 0.0);
  EXPECT_EQ(w[0], 7.0);
  EXPECT_EQ(f[2], 7.0);
  EXPECT_EQ(ReadAll(path),
            "Input Data > 1.00, 2.00, 3.00, \r\n"
            "Input Data > 2.00, 4.00, 6.00, \r\n"
            "Target input z > 0 [1.00]\r\n"
            "Target input z > 1 [2.00]\r\n"
            "Target input z > 2 [3.00]\r\n"
            "Target Avg = 2.00  \r\n");
}

TEST(FitAndScore, RatioStaysZeroForFlatAndExactFits) {
  Rows rows({{1, 2, 3, 4}}, 4);
  double w[2], f[4], ratio = -1;
  // Each target equals the mean, so the total sum of squares is 0 and cannot serve as a divisor.
  const double flat[] = {5, 5, 5, 5};
  ASSERT_EQ(FitAndScore(rows.ptrs.data(), 1, 4, flat, w, ratio, f, nullptr, nullptr), 1);
  EXPECT_EQ(w[0], 5.0);
  EXPECT_EQ(w[1], 0.0);
  EXPECT_EQ(ratio, 0.0);
  const double exact[] = {3, 5, 7, 9};  // SSR = SST: a ratio of 1 is not stored
  ASSERT_EQ(FitAndScore(rows.ptrs.data(), 1, 4, exact, w, ratio, f, nullptr, nullptr), 1);
  EXPECT_EQ(ratio, 0.0);
}

TEST(FitAndScore, NoObservationsListsEmptyInputLines) {
  const std::string path = TempPath("fit_empty.txt");
  StdioTraceFile trace(path);
  double w[3], ratio = -1;
  // With N = 0 the row, target and forecast pointers may be null. Both inputs still get a line,
  // and the mean prints as 0.00 instead of the NaN that 0 / 0 would give.
  EXPECT_EQ(FitAndScore(nullptr, 2, 0, nullptr, w, ratio, nullptr, &trace, nullptr), 0);
  EXPECT_EQ(ReadAll(path), "Input Data > \r\nInput Data > \r\nTarget Avg = 0.00  \r\n");
}

TEST(FitAndScore, InterceptOnlyFitForecastsTheMean) {
  Rows rows({}, 4);
  const double targets[] = {2, 4, 5, 8};
  double w[1] = {0}, f[4], ratio = -1;
  ASSERT_EQ(FitAndScore(rows.ptrs.data(), 0, 4, targets, w, ratio, f, nullptr, nullptr), 1);
  EXPECT_EQ(w[0], 4.75);
  EXPECT_EQ(f[1], 4.75);
}

// A trace file that cannot be opened, or whose writes fail part way, never decides the fit.
class FailingTrace : public TraceFile {
 public:
  FailingTrace(bool opens, std::size_t budget) : opens_(opens), budget_(budget) {}
  bool Open() override { return opens_; }
  bool Write(const char* data, std::size_t size) override {
    // An oversized write is refused whole and uses no budget, so a later, smaller one could still
    // succeed. The prefix check in the long test thus also catches a writer that carries on after
    // a refusal.
    if (size > budget_) return false;
    budget_ -= size;
    written.append(data, size);
    return true;
  }
  void Close() override { ++closes; }
  std::string written;
  int closes = 0;

 private:
  bool opens_;
  std::size_t budget_;
};

TEST(FitAndScore, UnavailableOrFailingTraceStillFits) {
  Rows rows({{1, 2, 3, 4}}, 4);
  const double targets[] = {2, 4, 5, 8};
  for (bool opens : {false, true}) {
    FailingTrace trace(opens, 0);
    double w[2] = {}, f[4] = {}, ratio = 0;
    ASSERT_EQ(FitAndScore(rows.ptrs.data(), 1, 4, targets, w, ratio, f, &trace, nullptr), 1);
    EXPECT_EQ(w[1], 1.9000000000000004);
    EXPECT_NEAR(ratio, 0.962667, 1e-6);
    EXPECT_TRUE(trace.written.empty());
    // Close must pair with a successful Open: once after a failed write, not at all when opening
    // failed.
    EXPECT_EQ(trace.closes, opens ? 1 : 0);
  }
}

// The trace as line-by-line snprintf formatting gives it, for the fit of two inputs.
std::string ReferenceTrace(const std::vector<double>& a, const std::vector<double>& b,
                           const std::vector<double>& t, const std::vector<double>& f) {
  // `f` comes from the fit under test, so the text built here verifies formatting and sums, not
  // the forecasts themselves.
  const int N = static_cast<int>(t.size());
  std::string want;
  char buf[128];
  for (const auto* v : {&a, &b}) {
    want += "Input Data > ";
    for (double x : *v) { std::snprintf(buf, sizeof buf, "%.2f, ", x); want += buf; }
    want += "\r\n";
  }
  double sum = 0;
  for (int i = 0; i < N; ++i) {
    std::snprintf(buf, sizeof buf, "Target input z > %u [%.2f]\r\n", i, t[i]);
    want += buf;
    sum = sum + t[i];
  }
  const double mean = sum / N;
  std::snprintf(buf, sizeof buf, "Target Avg = %.2f  \r\nN = %u  M = %u  \r\n", mean, N, 2);
  want += buf;
  double ssr = 0, sst = 0;
  for (int i = 0; i < N; ++i) {
    std::snprintf(buf, sizeof buf, "Test Data > %.2f, %.2f, \r\nForecast %.2f  Target %.2f\r\n", a[i], b[i], f[i], t[i]);
    want += buf;
    ssr = (f[i] - mean) * (f[i] - mean) + ssr;
    sst = (t[i] - mean) * (t[i] - mean) + sst;
  }
  std::snprintf(buf, sizeof buf, "ssr = %.2f sse = %.2f\r\n", sst, ssr);
  want += buf;
  return want;
}

TEST(FitAndScore, LongTraceMatchesLineByLineFormatting) {
  // 5,000 observations are formatted on the calling thread; 70,000 in pieces on several
  // threads, written in order.
  for (int N : {5000, 70000}) {
    SCOPED_TRACE(N);
    std::vector<double> a(N), b(N), t(N);
    for (int i = 0; i < N; ++i) {
      a[i] = i * 0.37 - 100;
      b[i] = (i % 17) * 1.25;
      // The small i % 5 term keeps the targets off an exact plane, so the residuals are not all
      // zero.
      t[i] = 3 + 0.5 * a[i] - 2 * b[i] + (i % 5) * 0.01;
    }
    Rows rows({a, b}, N);
    const std::string path = TempPath("fit_long.txt");
    StdioTraceFile trace(path);
    std::vector<double> w(3), f(N);
    double ratio = 0;
    ASSERT_EQ(FitAndScore(rows.ptrs.data(), 2, N, t.data(), w.data(), ratio, f.data(), &trace, nullptr), 1);
    const std::string want = ReferenceTrace(a, b, t, f);
    EXPECT_EQ(ReadAll(path), want);

    // A write that fails part way: the trace stops there, the fit is the same.
    for (std::size_t budget : {want.size() / 3, want.size() - 1}) {
      // Both budgets fall short of the whole trace, one by a single byte, so some write is bound
      // to be refused.
      FailingTrace failing(true, budget);
      std::vector<double> w2(3), f2(N);
      double ratio2 = 0;
      ASSERT_EQ(FitAndScore(rows.ptrs.data(), 2, N, t.data(), w2.data(), ratio2, f2.data(), &failing, nullptr), 1);
      EXPECT_EQ(w2, w);
      EXPECT_EQ(f2, f);
      EXPECT_EQ(ratio2, ratio);
      EXPECT_LT(failing.written.size(), want.size());
      EXPECT_EQ(failing.written, want.substr(0, failing.written.size()));
      EXPECT_EQ(failing.closes, 1);
    }
  }
}

}  // namespace
}  // namespace tarnix
