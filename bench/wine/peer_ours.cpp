// Our side of the peer comparison (bench/peers): the data sets that make_data.py wrote,
// through the IMatrix table of the built DLL, one line per measurement:
//
//   ours fit NAME SECONDS
//   ours search NAME MODE FRACTION SECONDS COLUMNS RMAX
//
//   peer_ours.exe DIR [--no-wide]
//
// The "wide" sets (best k of n for k = 7 … 12, every mode and share) take about a quarter
// of an hour; --no-wide leaves them out. With TARNIX_PEER_MODE=M in the environment only
// mode M of the wide sets is timed (a directory listing one set times it alone).
//
// ComputeMatrix gets arrays of doubles and writes its trace to C:\Fadd.txt;
// CreateForecastMatrix gets VARIANT arrays as a script page passes them. Times are the
// fastest of repeated calls after a warm-up call, on every processor the process may use.
//
//   peer_ours.exe --regression FILE [REPEATS]
//
// Regression.Fit through the IRegression table on the data file of
// bench/peers/regression_speed.py (rows and columns as two int64, the inputs row-major,
// the targets), the table an (observation, column) array of doubles as a worksheet or
// numpy would hand it over: the fit (which computes the fitted values and residuals of
// every row too) with every statistic read back as a caller reads it: the coefficients
// and their standard errors, t and p values, confidence intervals, the covariance, R
// squared and the F test, the sums of squares and the information criteria. Prints
// "seconds BEST" (the best of REPEATS), the form that regression_speed.py compares with
// numpy's lstsq on the same data in the same run, and, apart, what reading the fitted
// values and residuals of all rows as VARIANT arrays adds (a fresh 1.6 MB array each).
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnix_dll.h"
#include "wine_timing.h"

namespace {

using tarnix_bench::Time;
using tarnix_bench::WindowsPath;

// One object serves every line of the list; k matters only to the search.
struct DataSet {
  std::string name, kind;
  int columns = 0, observations = 0, k = 0;
  std::vector<double> x, y;  // x[obs × columns + col]
};

// Reads raw doubles in the machine's own byte order. Binary mode matters on Windows, where text
// mode would translate line ends and stop at a Ctrl-Z byte. A file shorter than count gives false.
bool ReadDoubles(const std::wstring& path, std::vector<double>& out, std::size_t count) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return false;
  out.resize(count);
  const std::size_t got = std::fread(out.data(), sizeof(double), count, f);
  std::fclose(f);
  return got == count;
}

// Owns one SAFEARRAY for its scope; a second size of 0 means one dimension.
struct Array {
  SAFEARRAY* a = nullptr;
  Array(VARTYPE vt, ULONG first, ULONG second = 0) {
    if (second == 0) {
      a = SafeArrayCreateVector(vt, 0, first);
    } else {
      // A SAFEARRAY stores its leftmost index fastest. With the columns as first dimension,
      // element (col, obs) lies at obs × columns + col, the layout of DataSet::x, so a flat copy
      // is enough. With 3 columns, (2, 1) is element 5.
      SAFEARRAYBOUND b[2] = {{first, 0}, {second, 0}};
      a = SafeArrayCreate(vt, 2, b);
    }
    if (a == nullptr) {
      std::fprintf(stderr, "cannot make an array\n");
      std::exit(1);
    }
  }
  ~Array() { SafeArrayDestroy(a); }
  // Takes the flat storage index and does no range check. New VARIANT elements are empty, so
  // setting type and value needs no clearing first.
  void Put(std::size_t i, double v) {
    if (a->fFeatures & FADF_VARIANT) {
      VARIANT& e = static_cast<VARIANT*>(a->pvData)[i];
      V_VT(&e) = VT_R8;
      V_R8(&e) = v;
    } else {
      static_cast<double*>(a->pvData)[i] = v;
    }
  }
};

void Fit(IMatrix* matrix, const DataSet& d) {
  const ULONG K = static_cast<ULONG>(d.columns), N = static_cast<ULONG>(d.observations);
  Array input(VT_R8, K, N), targets(VT_R8, N), weights(VT_R8, K + 1), forecasts(VT_R8, N);
  for (std::size_t i = 0; i < d.x.size(); ++i) input.Put(i, d.x[i]);
  for (std::size_t i = 0; i < d.y.size(); ++i) targets.Put(i, d.y[i]);
  HRESULT hr = S_OK;
  const double t = Time(
      [&] {
        // Passed by address, so each timed call starts from fresh values.
        int count = 0;
        double ratio = 0.0;
        hr = matrix->ComputeMatrix(&input.a, &targets.a, &weights.a, &count, &ratio, &forecasts.a);
      },
      1.0);
  // A failure is printed as a line starting with #, and the timing line still follows it. Only the
  // last call's result is seen here.
  if (hr != S_OK) std::printf("# %s: ComputeMatrix returned 0x%08lx\n", d.name.c_str(), hr);
  std::printf("ours fit %s %.6f\n", d.name.c_str(), t);
  std::fflush(stdout);
}

// A search's time; a call of a second or more (the wide sets of many selections) is timed
// by that one call.
void Search(IMatrix* matrix, const DataSet& d, int mode, double fraction) {
  const ULONG n = static_cast<ULONG>(d.columns), N = static_cast<ULONG>(d.observations);
  const ULONG k = static_cast<ULONG>(d.k);
  Array input(VT_VARIANT, n, N), targets(VT_VARIANT, N), weights(VT_VARIANT, k + 1),
      forecasts(VT_VARIANT, N), columns(VT_VARIANT, k);
  for (std::size_t i = 0; i < d.x.size(); ++i) input.Put(i, d.x[i]);
  for (std::size_t i = 0; i < d.y.size(); ++i) targets.Put(i, d.y[i]);
  double rMax = 0.0;
  HRESULT hr = S_OK;
  const double t = tarnix_bench::TimeLong(
      [&] {
        int count = d.k;
        rMax = mode;
        double checkpc = fraction;
        hr = matrix->CreateForecastMatrix(&input.a, &targets.a, &weights.a, &count, &rMax, &forecasts.a,
                                          &columns.a, &checkpc);
      },
      1.0, 1.0);
  std::string best;
  for (ULONG i = 0; i < k; ++i) {
    const VARIANT& v = static_cast<const VARIANT*>(columns.a->pvData)[i];
    best += (i ? "," : "") + std::to_string(V_VT(&v) == VT_I4 ? V_I4(&v) : -1);
  }
  if (hr != S_OK) std::printf("# %s: CreateForecastMatrix returned 0x%08lx\n", d.name.c_str(), hr);
  std::printf("ours search %s %d %g %.6f %s %.17g\n", d.name.c_str(), mode, fraction, t, best.c_str(), rMax);
  std::fflush(stdout);
}

// One Fit with every statistic read: the coefficient of the first column. With
// `rows`, the fitted values and residuals of every row are read as well, and the time
// that took lands there.
double FitEverything(IRegression* regression, VARIANT& table, VARIANT& target, double* rows) {
  IFit* fit = nullptr;
  if (FAILED(regression->Fit(table, target, &fit))) {
    std::fprintf(stderr, "Regression.Fit failed\n");
    std::exit(1);
  }
  VARIANT out, level;
  VariantInit(&out);
  V_VT(&level) = VT_ERROR;
  V_ERROR(&level) = DISP_E_PARAMNOTFOUND;
  double first = 0.0;
  for (auto get : {&IFit::get_Coefficients, &IFit::get_StandardErrors, &IFit::get_TValues,
                   &IFit::get_PValues, &IFit::get_Covariance, &IFit::get_RSquared,
                   &IFit::get_AdjustedRSquared, &IFit::get_FStatistic, &IFit::get_FPValue,
                   &IFit::get_ResidualStandardError, &IFit::get_SSRegression,
                   &IFit::get_SSResidual, &IFit::get_LogLikelihood, &IFit::get_AIC,
                   &IFit::get_BIC}) {
    (fit->*get)(&out);
    if (get == &IFit::get_Coefficients) first = V_R8(&static_cast<VARIANT*>(V_ARRAY(&out)->pvData)[1]);
    VariantClear(&out);
  }
  fit->ConfidenceIntervals(level, &out);
  VariantClear(&out);
  if (rows != nullptr) {
    const double start = tarnix_bench::Now();
    fit->get_Fitted(&out);
    VariantClear(&out);
    fit->get_Residuals(&out);
    VariantClear(&out);
    *rows = tarnix_bench::Now() - start;
  }
  fit->Release();
  return first;
}

int RegressionSpeed(const char* file, int repeats) {
  std::FILE* f = _wfopen(WindowsPath(file).c_str(), L"rb");
  std::int64_t shape[2];
  if (f == nullptr || std::fread(shape, sizeof shape, 1, f) != 1 || shape[0] < 1 || shape[1] < 1) {
    std::fprintf(stderr, "%s: cannot read\n", file);
    return 2;
  }
  const ULONG n = static_cast<ULONG>(shape[0]), p = static_cast<ULONG>(shape[1]);
  std::vector<double> x(static_cast<std::size_t>(n) * p), y(n);
  const bool read = std::fread(x.data(), sizeof(double), x.size(), f) == x.size() &&
                    std::fread(y.data(), sizeof(double), y.size(), f) == y.size();
  std::fclose(f);
  if (!read) {
    std::fprintf(stderr, "%s: short file\n", file);
    return 2;
  }
  Array table(VT_R8, n, p), target(VT_R8, n);  // (observation, column): rows run fastest
  for (ULONG r = 0; r < n; ++r)
    for (ULONG c = 0; c < p; ++c) table.Put(static_cast<std::size_t>(c) * n + r, x[static_cast<std::size_t>(r) * p + c]);
  for (ULONG r = 0; r < n; ++r) target.Put(r, y[r]);
  VARIANT t, v;
  V_VT(&t) = VT_ARRAY | VT_R8;
  V_ARRAY(&t) = table.a;
  V_VT(&v) = VT_ARRAY | VT_R8;
  V_ARRAY(&v) = target.a;
  IRegression* regression = tarnix_bench::NewRegression();
  double best = 1e300, bestRows = 1e300, checksum = 0.0;
  for (int i = 0; i <= repeats; ++i) {  // the first is the warm-up
    const double start = tarnix_bench::Now();
    checksum = FitEverything(regression, t, v, nullptr);
    const double seconds = tarnix_bench::Now() - start;
    if (i > 0 && seconds < best) best = seconds;
  }
  for (int i = 0; i <= repeats; ++i) {
    double rows = 0.0;
    FitEverything(regression, t, v, &rows);
    if (i > 0 && rows < bestRows) bestRows = rows;
  }
  regression->Release();
  std::printf("seconds %.6f rows %lu columns %lu through the DLL; then Fitted and Residuals as "
              "VARIANT arrays %.2f ms more (checksum %.17g)\n",
              best, static_cast<unsigned long>(n), static_cast<unsigned long>(p), bestRows * 1e3,
              checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--regression") {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int rc = RegressionSpeed(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    CoUninitialize();
    return rc;
  }
  const bool wide = !(argc == 3 && std::string(argv[2]) == "--no-wide");
  if (argc != 2 && wide) {
    std::fprintf(stderr, "usage: peer_ours.exe DIR [--no-wide] | peer_ours.exe --regression FILE [REPEATS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const char* modeSetting = std::getenv("TARNIX_PEER_MODE");
  const int onlyMode = modeSetting != nullptr && *modeSetting != '\0' ? std::atoi(modeSetting) : -1;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMatrix* matrix = tarnix_bench::NewMatrix();
  FILE* list = _wfopen(WindowsPath((dir + "/datasets.txt").c_str()).c_str(), L"r");
  if (list == nullptr) {
    std::fprintf(stderr, "no %s/datasets.txt\n", dir.c_str());
    return 1;
  }
  char name[256], kind[32];
  DataSet d;
  while (std::fscanf(list, "%255s %31s %d %d %d", name, kind, &d.columns, &d.observations, &d.k) == 5) {
    d.name = name;
    d.kind = kind;
    const std::size_t cells = static_cast<std::size_t>(d.columns) * static_cast<std::size_t>(d.observations);
    if (!ReadDoubles(WindowsPath((dir + "/" + d.name + ".x").c_str()), d.x, cells) ||
        !ReadDoubles(WindowsPath((dir + "/" + d.name + ".y").c_str()), d.y, static_cast<std::size_t>(d.observations))) {
      std::fprintf(stderr, "cannot read the data set %s\n", name);
      return 1;
    }
    if (d.kind == "fit") {
      Fit(matrix, d);
    } else if (d.kind == "wide" && wide) {
      // Every mode, every observation fitted and a leading share: compare.py sets each k
      // against k − 1 per selection.
      for (double fraction : {1.0, 0.75})
        for (int mode = 0; mode <= 4; ++mode)
          if (onlyMode < 0 || mode == onlyMode) Search(matrix, d, mode, fraction);
    } else if (d.kind == "search") {  // the "subsetsB" sets are bench/subsets/peer_subsets.cpp's
      Search(matrix, d, 0, 1.0);
      // The other modes and the held-out share in each, against mode 0 at fraction 1.
      if (d.columns >= 40) {
        Search(matrix, d, 1, 1.0);
        Search(matrix, d, 3, 1.0);
        Search(matrix, d, 0, 0.8);
        Search(matrix, d, 1, 0.8);
        Search(matrix, d, 3, 0.8);
      }
    }
  }
  std::fclose(list);
  matrix->Release();
  CoUninitialize();
  return 0;
}
