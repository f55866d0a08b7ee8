#include "result_record.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "component/com/safe_array_access.h"
#include "fixtures/wine_path.h"
#include "safe_arrays.h"

namespace tarnix_test {

namespace {

const DWORD kMainThread = GetCurrentThreadId();  // static construction runs on the main thread

const char* ResultsPath() {
  const char* path = std::getenv("TARNIX_RESULTS");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

// Opened on the first record, which only a running test makes (child processes that a
// test starts run no test and leave the file alone).
std::FILE* ResultsFile() {
  static std::FILE* file = [] () -> std::FILE* {
    const char* path = ResultsPath();
    if (path == nullptr) return nullptr;
    const std::wstring windows = tarnix_fixtures::WindowsPath(path);
    std::wstring folder = windows.substr(0, windows.find_last_of(L'\\'));
    CreateDirectoryW(folder.c_str(), nullptr);
    return _wfopen(windows.c_str(), L"wb");
  }();
  return file;
}

std::string Hex(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

// FNV-1a over the bytes: equal text, equal checksum; a difference shows in it.
std::string Checksum(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return Hex(hash);
}

std::string Number(const double* d) {
  if (d == nullptr) return "null";
  std::uint64_t bits;
  std::memcpy(&bits, d, sizeof bits);
  return Hex(bits);
}

std::string Number(const int* n) { return n == nullptr ? "null" : std::to_string(*n); }

// The cells of an array argument after the call; arrays that cannot be read safely (or
// would make a huge record) by their shape only.
std::string ArrayText(SAFEARRAY** slot) {
  if (slot == nullptr) return "null-slot";
  const SAFEARRAY* array = *slot;
  if (array == nullptr) return "null";
  std::string text = "dims " + std::to_string(array->cDims);
  std::uint64_t count = 1;
  for (USHORT d = 0; d < array->cDims; ++d) {
    count *= array->rgsabound[d].cElements;
    text += " " + std::to_string(array->rgsabound[d].cElements) + "@" +
            std::to_string(array->rgsabound[d].lLbound);
  }
  if (!tarnix::HasPlausibleData(array) || count > 65536 ||
      tarnix::ElementTypeOf(array).kind == tarnix::ElementKind::kUnsupported) {
    return text + " (not read)";
  }
  const std::vector<std::string> cells = CellsOf(array);
  if (cells.size() <= 16) {
    for (const std::string& cell : cells) text += " [" + cell + "]";
    return text;
  }
  std::string all;
  for (const std::string& cell : cells) all += cell + ";";
  return text + " cells " + Checksum(all);
}

std::string TraceText() {
  if (!TraceExists()) return "trace none";
  const std::string bytes = ReadTrace();
  return "trace " + std::to_string(bytes.size()) + " " + Checksum(bytes);
}

void Write(const char* route, const char* method, HRESULT hr, const std::string& rest) {
  if (ResultsPath() == nullptr || GetCurrentThreadId() != kMainThread) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  std::FILE* file = ResultsFile();
  if (file == nullptr) return;
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::fprintf(file, "%s %s %s hr %08lx %s\n", name.c_str(), route, method,
               static_cast<unsigned long>(hr), rest.c_str());
  std::fflush(file);
}

}  // namespace

MethodTable Recorded(MethodTable inner, const char* route) {
  if (ResultsPath() == nullptr) return inner;
  MethodTable table;
  table.computeMatrix = [inner, route](SAFEARRAY** in, SAFEARRAY** t, SAFEARRAY** w, int* count,
                                       double* ratio, SAFEARRAY** f) {
    const HRESULT hr = inner.computeMatrix(in, t, w, count, ratio, f);
    Write(route, "ComputeMatrix", hr,
          "count " + Number(count) + " ratio " + Number(ratio) + " | weights " + ArrayText(w) +
              " | forecasts " + ArrayText(f) + " | input " + ArrayText(in) + " | " + TraceText());
    return hr;
  };
  table.matrixForecast = [inner, route](SAFEARRAY** in, int* cols, SAFEARRAY** w, double* out) {
    const HRESULT hr = inner.matrixForecast(in, cols, w, out);
    Write(route, "MatrixForecast", hr, "cols " + Number(cols) + " forecast " + Number(out));
    return hr;
  };
  table.computeMatrixEx = [inner, route](SAFEARRAY** in, SAFEARRAY** t, SAFEARRAY** w, int* count,
                                         double* r2, SAFEARRAY** f) {
    const HRESULT hr = inner.computeMatrixEx(in, t, w, count, r2, f);
    Write(route, "ComputeMatrixEx", hr,
          "count " + Number(count) + " r2 " + Number(r2) + " | targets " + ArrayText(t) +
              " | weights " + ArrayText(w) + " | forecasts " + ArrayText(f) + " | " + TraceText());
    return hr;
  };
  table.createForecastMatrix = [inner, route](SAFEARRAY** in, SAFEARRAY** t, SAFEARRAY** w,
                                              int* count, double* rMax, SAFEARRAY** f,
                                              SAFEARRAY** columns, double* checkpc) {
    const HRESULT hr = inner.createForecastMatrix(in, t, w, count, rMax, f, columns, checkpc);
    Write(route, "CreateForecastMatrix", hr,
          "count " + Number(count) + " rMax " + Number(rMax) + " checkpc " + Number(checkpc) +
              " | weights " + ArrayText(w) + " | forecasts " + ArrayText(f) + " | columns " +
              ArrayText(columns));
    return hr;
  };
  return table;
}

}  // namespace tarnix_test
