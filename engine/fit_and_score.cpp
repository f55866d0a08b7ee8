#include "engine/fit_and_score.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/number_format.h"
#include "engine/numeric_rules.h"
#include "engine/regression.h"
#include "engine/row_matrix.h"

namespace tarnix {

namespace {

// Collects the trace's text and hands it to the file in large writes. Once the open or a
// write has failed, it drops everything: the trace stops where the failure came.
class TraceWriter {
 public:
  explicit TraceWriter(TraceFile* file) : file_(file) {
    opened_ = live_ = file_ != nullptr && file_->Open();
    if (live_) buffer_.resize(kCapacity);
  }
  ~TraceWriter() { Finish(); }

  bool live() const { return live_; }

  void Text(const char* s) { Raw(s, std::strlen(s)); }
  void Fixed2(double v) {
    Reserve(kFixed2MaxChars);
    if (live_) used_ = static_cast<std::size_t>(FormatFixed2(&buffer_[used_], v) - buffer_.data());
  }
  void Unsigned(unsigned v) {
    Reserve(16);
    if (live_) used_ = static_cast<std::size_t>(FormatUnsigned(&buffer_[used_], v) - buffer_.data());
  }

  void Finish() {
    Flush();
    if (file_ != nullptr && opened_) {
      file_->Close();
      opened_ = false;
    }
    live_ = false;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;

  void Raw(const char* s, std::size_t n) {
    Reserve(n);
    if (!live_) return;
    std::memcpy(&buffer_[used_], s, n);
    used_ += n;
  }
  void Reserve(std::size_t n) {
    if (live_ && used_ + n > buffer_.size()) Flush();
  }
  void Flush() {
    if (live_ && used_ > 0 && !file_->Write(buffer_.data(), used_)) live_ = false;
    used_ = 0;
  }

  TraceFile* file_;
  bool live_ = false;
  bool opened_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace

int FitAndScore(const double* const* rows, int M, int N, const double* targets,
                double* weights, double& ratio, double* forecasts, TraceFile* trace,
                std::vector<double>* weightList) {
  ratio = 0.0;
  if (weightList) {
    weightList->clear();
    weightList->shrink_to_fit();
  }
  if (M < 0 || N < 0) return 0;

  std::vector<double> Y(static_cast<std::size_t>(N) + 1, 0.0);
  CRowMatrix X;
  AllocateMatrix(X, M + 1, N + 1);
  TraceWriter out(trace);

  double mean = 0.0;
  try {
    for (int var = 0; var < M; ++var) {
      out.Text("Input Data > ");
      for (int obs = 0; obs < N; ++obs) {
        const double v = rows[obs][var];
        X[var + 1][obs + 1] = v;
        if (out.live()) {
          out.Fixed2(v);
          out.Text(", ");
        }
      }
      out.Text("\r\n");
    }
    double sum = 0.0;
    for (int obs = 0; obs < N; ++obs) {
      Y[static_cast<std::size_t>(obs) + 1] = targets[obs];
      if (out.live()) {
        out.Text("Target input z > ");
        out.Unsigned(static_cast<unsigned>(obs));
        out.Text(" [");
        out.Fixed2(targets[obs]);
        out.Text("]\r\n");
      }
      sum = sum + targets[obs];
    }
    mean = N != 0 ? sum / N : 0.0;
  } catch (const std::bad_alloc&) {
    return 0;
  }

  out.Text("Target Avg = ");
  out.Fixed2(mean);
  out.Text("  \r\n");
  if (weightList) weightList->assign(20, 1.0);

  std::vector<double> coefficients;
  if (LeastSquares(X, Y.data(), coefficients, M, N) == 0) return 0;
  for (int i = 0; i <= M; ++i) weights[i] = coefficients[static_cast<std::size_t>(i)];

  std::vector<double> x(static_cast<std::size_t>(M) + 1, 0.0);
  double ssr = 0.0;
  double sst = 0.0;
  out.Text("N = ");
  out.Unsigned(static_cast<unsigned>(N));
  out.Text("  M = ");
  out.Unsigned(static_cast<unsigned>(M));
  out.Text("  \r\n");
  for (int obs = 0; obs < N; ++obs) {
    out.Text("Test Data > ");
    for (int var = 0; var < M; ++var) {
      x[static_cast<std::size_t>(var)] = X[var + 1][obs + 1];
      if (out.live()) {
        out.Fixed2(x[static_cast<std::size_t>(var)]);
        out.Text(", ");
      }
    }
    out.Text("\r\n");
    double f = 0.0;
    LinearForecast(x.data(), M, weights, f);
    forecasts[obs] = f;
    if (out.live()) {
      out.Text("Forecast ");
      out.Fixed2(f);
      out.Text("  Target ");
      out.Fixed2(targets[obs]);
      out.Text("\r\n");
    }
    const double d = f - mean;
    ssr = d * d + ssr;
    const double e = targets[obs] - mean;
    sst = e * e + sst;
  }
  // The labels are swapped on purpose: "ssr = " is followed by SST and " sse = " by SSR.
  // Readers of existing trace files depend on this line as it always was; do not "fix" it.
  out.Text("ssr = ");
  out.Fixed2(sst);
  out.Text(" sse = ");
  out.Fixed2(ssr);
  out.Text("\r\n");
  out.Finish();

  FitRatio(ssr, sst, ratio);
  return 1;
}

}  // namespace tarnix
