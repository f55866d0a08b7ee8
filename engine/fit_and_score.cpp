#include "engine/fit_and_score.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/number_format.h"
#include "engine/numeric_rules.h"
#include "engine/ordered_trace.h"
#include "engine/regression.h"
#include "engine/row_matrix.h"

namespace tarnix {

namespace {

// The trace of one fit, cut into pieces of about kPieceNumbers formatted numbers that
// are formatted side by side and written in order (ordered_trace.h). The pieces read the
// caller's rows and targets and the fit's forecasts, which stay unchanged until Finish.
class FitTrace {
 public:
  FitTrace(TraceFile* file, const double* const* rows, int M, int N, const double* targets)
      : file_(file != nullptr && file->Open() ? file : nullptr),
        rows_(rows), M_(M), N_(N), targets_(targets),
        out_(file_, file_ ? TraceWorkers(2.0 * (static_cast<double>(M) + 1.0) * N) : 0, Pieces(M, N),
             file_ ? file_->FormattingThreads() : ThreadPerTask()) {}
  ~FitTrace() { Finish(); }

  // Lines 1 and 2: the inputs by variable, then the targets.
  void Inputs() {
    const int perPiece = kPieceNumbers;
    for (int var = 0; var < M_; ++var) {
      for (int obs0 = 0; obs0 < N_ || obs0 == 0; obs0 += perPiece) {
        const int obs1 = std::min(N_, obs0 + perPiece);
        out_.Add([this, var, obs0, obs1](TextBuffer& t) {
          if (obs0 == 0) Text(t, "Input Data > ");
          for (int obs = obs0; obs < obs1; ++obs) {
            char* p = t.Room(kFixed2MaxChars + 2);
            p = FormatFixed2(p, rows_[obs][var]);
            *p++ = ',';
            *p++ = ' ';
            t.Commit(p);
          }
          if (obs1 == N_) Text(t, "\r\n");
        });
        if (obs1 == N_) break;
      }
    }
    for (int obs0 = 0; obs0 < N_; obs0 += perPiece / 2) {
      const int obs1 = std::min(N_, obs0 + perPiece / 2);
      out_.Add([this, obs0, obs1](TextBuffer& t) {
        for (int obs = obs0; obs < obs1; ++obs) {
          char* p = t.Room(kFixed2MaxChars + 48);
          p = Copy(p, "Target input z > ");
          p = FormatUnsigned(p, static_cast<unsigned>(obs));
          p = Copy(p, " [");
          p = FormatFixed2(p, targets_[obs]);
          p = Copy(p, "]\r\n");
          t.Commit(p);
        }
      });
    }
  }

  // Line 3.
  void Mean(double mean) {
    out_.Add([mean](TextBuffer& t) {
      char* p = t.Room(kFixed2MaxChars + 32);
      p = Copy(p, "Target Avg = ");
      p = FormatFixed2(p, mean);
      t.Commit(Copy(p, "  \r\n"));
    });
  }

  // Line 4, after a successful solve.
  void Counts() {
    const int M = M_, N = N_;
    out_.Add([M, N](TextBuffer& t) {
      char* p = t.Room(64);
      p = Copy(p, "N = ");
      p = FormatUnsigned(p, static_cast<unsigned>(N));
      p = Copy(p, "  M = ");
      p = FormatUnsigned(p, static_cast<unsigned>(M));
      t.Commit(Copy(p, "  \r\n"));
    });
  }

  // Observations per piece of lines 5 and 6.
  int TestsPerPiece() const { return std::max(1, kPieceNumbers / (M_ + 2)); }

  // Lines 5 and 6 of observations [obs0, obs1), whose forecasts are final.
  void Tests(const double* forecasts, int obs0, int obs1) {
    out_.Add([this, forecasts, obs0, obs1](TextBuffer& t) {
      for (int obs = obs0; obs < obs1; ++obs) {
        char* p = t.Room(static_cast<std::size_t>(M_ + 2) * (kFixed2MaxChars + 2) + 64);
        p = Copy(p, "Test Data > ");
        const double* row = M_ > 0 ? rows_[obs] : nullptr;
        for (int var = 0; var < M_; ++var) {
          p = FormatFixed2(p, row[var]);
          *p++ = ',';
          *p++ = ' ';
        }
        p = Copy(p, "\r\nForecast ");
        p = FormatFixed2(p, forecasts[obs]);
        p = Copy(p, "  Target ");
        p = FormatFixed2(p, targets_[obs]);
        t.Commit(Copy(p, "\r\n"));
      }
    });
  }

  // Line 7. The labels are swapped on purpose: "ssr = " is followed by SST and " sse = "
  // by SSR. Readers of existing trace files depend on this line as it always was; do not
  // "fix" it.
  void Sums(double sst, double ssr) {
    out_.Add([sst, ssr](TextBuffer& t) {
      char* p = t.Room(2 * kFixed2MaxChars + 32);
      p = Copy(p, "ssr = ");
      p = FormatFixed2(p, sst);
      p = Copy(p, " sse = ");
      p = FormatFixed2(p, ssr);
      t.Commit(Copy(p, "\r\n"));
    });
  }

  void Finish() {
    out_.Finish();
    if (file_ != nullptr) {
      file_->Close();
      file_ = nullptr;
    }
  }

 private:
  static constexpr int kPieceNumbers = 4096;

  // How many pieces Inputs, Mean and Results add at most.
  static std::size_t Pieces(int M, int N) {
    const std::size_t n = static_cast<std::size_t>(N);
    const std::size_t inputs = static_cast<std::size_t>(M) * (n / kPieceNumbers + 1);
    const std::size_t targets = n / (kPieceNumbers / 2) + 1;
    const std::size_t tests = n / static_cast<std::size_t>(std::max(1, kPieceNumbers / (M + 2))) + 1;
    return inputs + targets + tests + 4;
  }

  template <std::size_t L>
  static char* Copy(char* p, const char (&s)[L]) {
    std::memcpy(p, s, L - 1);
    return p + L - 1;
  }
  template <std::size_t L>
  static void Text(TextBuffer& t, const char (&s)[L]) {
    t.Append(s, L - 1);
  }

  TraceFile* file_;
  const double* const* rows_;
  int M_, N_;
  const double* targets_;
  OrderedTrace out_;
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

  FitTrace out(trace, rows, M, N, targets);

  double sum = 0.0;
  for (int obs = 0; obs < N; ++obs) sum = sum + targets[obs];
  const double mean = N != 0 ? sum / N : 0.0;
  out.Inputs();
  out.Mean(mean);
  if (weightList) weightList->assign(20, 1.0);

  std::vector<double> coefficients;
  if (!LeastSquaresOverRows(rows, targets, coefficients, M, N)) return 0;
  for (int i = 0; i <= M; ++i) weights[i] = coefficients[static_cast<std::size_t>(i)];

  std::vector<double> x(static_cast<std::size_t>(M) + 1, 0.0);
  double ssr = 0.0;
  double sst = 0.0;
  out.Counts();
  // Each piece of the trace's observation lines is queued as soon as its forecasts exist.
  const int perPiece = out.TestsPerPiece();
  for (int obs0 = 0; obs0 < N; obs0 += perPiece) {
    const int obs1 = std::min(N, obs0 + perPiece);
    for (int obs = obs0; obs < obs1; ++obs) {
      // rows[obs] holds the observation's inputs side by side.
      double f = 0.0;
      LinearForecast(M > 0 ? rows[obs] : x.data(), M, weights, f);
      forecasts[obs] = f;
      const double d = f - mean;
      ssr = d * d + ssr;
      const double e = targets[obs] - mean;
      sst = e * e + sst;
    }
    out.Tests(forecasts, obs0, obs1);
  }
  out.Sums(sst, ssr);
  out.Finish();

  FitRatio(ssr, sst, ratio);
  return 1;
}

}  // namespace tarnix
