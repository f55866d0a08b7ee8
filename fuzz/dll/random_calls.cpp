#include "random_calls.h"

#include <oleauto.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "caller_array.h"
#include "dll_object.h"

namespace tarnix_fuzz {

// ---- known open faults ---------------------------------------------------------------------
//
// Each entry is a class of calls that finds a fault whose mend lives on another branch.
// Remove an entry once its mend is merged; the driver then holds every such call to the
// same rules as the rest.
namespace {
const char* const kKnownOpenFaults[] = {
    "contradictory-flags-search",  // VT_R8 arrays claiming FADF_VARIANT/BSTR/... in the searches
    "high-lower-bound",            // arrays that end at subscript 2,147,483,647 (searches; VARIANT vectors of ComputeMatrix)
    "shared-object-threads",       // sixteen threads calling one object at once
    "invoke-resets-out-scalars",   // IDispatch zeroes out-only scalars of calls that write nothing
    "nan-ratio",                   // a fit ratio that is not a number left in avgerror / r2
};
}  // namespace

bool IsOpenFault(const char* name) {
  // TARNIX_FUZZ_HOLD: a comma-separated list of classes to hold to the rules after all, or "all".
  static const std::string held = [] {
    const char* v = std::getenv("TARNIX_FUZZ_HOLD");
    return "," + std::string(v != nullptr ? v : "") + ",";
  }();
  if (held == ",all," || held.find("," + std::string(name) + ",") != std::string::npos) return false;
  for (const char* f : kKnownOpenFaults)
    if (std::strcmp(f, name) == 0) return true;
  return false;
}

namespace {

constexpr double kMarker = -777.25;  // every output cell on entry
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t Bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
bool Same(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

// xorshift64*: the same cases on every platform and bitness.
class Random {
 public:
  Random(std::uint64_t seed, std::uint64_t index) : state_((seed * 0x9E3779B97F4A7C15ull) ^ (index * 2685821657736338717ull) ^ 0x5DEECE66Dull) {
    if (state_ == 0) state_ = 1;
    for (int i = 0; i < 4; ++i) Next();
  }
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Next() >> 17); }

 private:
  std::uint64_t state_;
};

enum class Method { kComputeMatrix, kMatrixForecast, kComputeMatrixEx, kCreateForecastMatrix, kInert };
enum class Route { kTable, kDispatch };

const wchar_t* WideName(Method m) {
  switch (m) {
    case Method::kComputeMatrix: return L"ComputeMatrix";
    case Method::kMatrixForecast: return L"MatrixForecast";
    case Method::kComputeMatrixEx: return L"ComputeMatrixEx";
    case Method::kCreateForecastMatrix: return L"CreateForecastMatrix";
    case Method::kInert: break;
  }
  return L"CheckPassword";
}

const char* MethodName(Method m) {
  switch (m) {
    case Method::kComputeMatrix: return "ComputeMatrix";
    case Method::kMatrixForecast: return "MatrixForecast";
    case Method::kComputeMatrixEx: return "ComputeMatrixEx";
    case Method::kCreateForecastMatrix: return "CreateForecastMatrix";
    case Method::kInert: return "inert methods";
  }
  return "?";
}
bool IsSearch(Method m) { return m == Method::kComputeMatrixEx || m == Method::kCreateForecastMatrix; }

// One array argument as the case builds it.
struct ArgSpec {
  const char* role = "";
  bool input = false;      // the method must not change it
  bool nullArray = false;  // a null SAFEARRAY*
  bool nullSlot = false;   // a null SAFEARRAY** (table route)
  VARTYPE vt = VT_R8;
  std::vector<ULONG> counts;  // per subscript, first subscript first
  std::vector<LONG> lowers;
  USHORT features = 0;
  Hostile hostile = Hostile::kNone;
  std::uint32_t detail = 0;
  std::vector<double> values;   // storage order
  std::vector<VARTYPE> cellVt;  // VARIANT arrays: the type each cell holds
  std::vector<int> bad;         // VARIANT arrays: -1, or the kind of a cell that does not convert
  int dispatchStyle = 0;        // 0 VT_BYREF|VT_ARRAY, 1 variable holding the array, 2 variable holding a reference
};

// A scalar argument.
struct ScalarSpec {
  const char* role = "";
  bool isInt = false;
  bool out = false;        // out-only: the method writes it, it reads nothing from it
  bool null = false;       // a null pointer (table route)
  double value = 0.0;
  VARTYPE holderVt = VT_EMPTY;  // dispatch: VT_EMPTY passes VT_BYREF of the declared type,
                                // anything else a variable (VT_BYREF|VT_VARIANT) of that type
};

struct Case {
  std::uint64_t seed = 0, index = 0;
  Method method = Method::kComputeMatrix;
  Route route = Route::kTable;
  std::vector<ArgSpec> arrays;
  std::vector<ScalarSpec> scalars;
  int dispatchHostile = 0;  // 0 none, else how the argument list is wrong
  std::vector<int> aliasOf;  // per array: -1, or the earlier array it is (the same array passed twice)
  bool equivalent = true;   // expected to give what the zero-based doubles give
  std::vector<std::string> classes;
};

// ---- making a case ---------------------------------------------------------------------

double RandomValue(Random& r, const std::vector<double>& earlier, bool special) {
  const int kind = r.Below(20);
  if (!earlier.empty() && kind < 3) return earlier[static_cast<std::size_t>(r.Below(static_cast<int>(earlier.size())))];
  if (!earlier.empty() && kind == 3) return 2.0 * earlier[static_cast<std::size_t>(r.Below(static_cast<int>(earlier.size())))];
  if (kind == 4) return 0.0;
  if (special && kind == 5 && r.OneIn(4)) return r.OneIn(2) ? kNaN : (r.OneIn(2) ? kInf : -kInf);
  if (kind == 6) return static_cast<double>(r.Below(2001) - 1000) * 0.25;
  if (kind == 7) return static_cast<double>(r.Below(200001) - 100000);
  return static_cast<double>(r.Below(17) - 8) * (r.OneIn(3) ? 0.5 : 1.0);
}

bool IsInteger(double v, double lo, double hi) { return std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi; }
bool IsFloat(double v) { return v != v || static_cast<double>(static_cast<float>(v)) == v; }

// Element types an array of the role may have and still give what doubles give.
std::vector<VARTYPE> BenignTypes(Method m, bool table) {
  if (table && m != Method::kMatrixForecast)
    return {VT_R8, VT_VARIANT, VT_VARIANT, VT_R8, VT_I4, VT_I2, VT_UI1, VT_R4, VT_CY, VT_DATE, VT_I1, VT_UI2, VT_UI4, VT_INT, VT_UINT};
  return {VT_R8, VT_VARIANT};
}

bool Fits(VARTYPE vt, double v) {
  switch (vt) {
    case VT_R8: return true;
    case VT_DATE: return std::isfinite(v);
    case VT_R4: return IsFloat(v) && std::fabs(v) < 1e30;
    case VT_I4: case VT_INT: return IsInteger(v, INT_MIN, INT_MAX);
    case VT_UI4: case VT_UINT: return IsInteger(v, 0, 4294967295.0);
    case VT_I2: return IsInteger(v, -32768, 32767);
    case VT_UI2: return IsInteger(v, 0, 65535);
    case VT_I1: return IsInteger(v, -128, 127);
    case VT_UI1: return IsInteger(v, 0, 255);
    case VT_CY: return std::isfinite(v) && std::fabs(v) < 1e10 && v * 4 == std::floor(v * 4);
    case VT_BOOL: return v == 0.0 || v == -1.0;
    case VT_EMPTY: return Bits(v) == 0;
    case VT_BSTR: return IsInteger(v, -1e6, 1e6);
    default: return false;
  }
}

LONG RandomLower(Random& r, ULONG count, bool& endsAtMax) {
  endsAtMax = false;
  switch (r.Below(12)) {
    case 0: return 1;
    case 1: return -1;
    case 2: return 7;
    case 3: return -70000;
    case 4: return INT_MIN;
    case 5:
      if (count > 0) {
        endsAtMax = true;
        return static_cast<LONG>(static_cast<std::int64_t>(INT_MAX) - count + 1);
      }
      return INT_MAX;
    case 6: return count < 1000 ? static_cast<LONG>(INT_MAX - static_cast<LONG>(count) - 3) : 0;
    default: return 0;
  }
}

// Picks the form of an array whose counts and values are set: element type, lower bounds,
// feature flags, cell types; hostile forms when `hostile`.
void ChooseForm(Random& r, Case& c, ArgSpec& a, bool tableRole, bool hostile, bool badCells) {
  const std::vector<VARTYPE> types = BenignTypes(c.method, tableRole);
  // A type that holds every value.
  for (int tries = 0; tries < 8; ++tries) {
    a.vt = types[static_cast<std::size_t>(r.Below(static_cast<int>(types.size())))];
    bool all = true;
    for (double v : a.values) all = all && Fits(a.vt, v);
    if (all || a.vt == VT_VARIANT) break;
    a.vt = VT_R8;
  }
  if (a.vt == VT_VARIANT) {
    const VARTYPE cellTypes[] = {VT_R8, VT_R8, VT_I4, VT_I2, VT_R4, VT_UI1, VT_BOOL, VT_EMPTY, VT_BSTR, VT_CY, VT_DATE};
    a.cellVt.assign(a.values.size(), VT_R8);
    for (std::size_t i = 0; i < a.values.size(); ++i) {
      const VARTYPE t = cellTypes[r.Below(11)];
      if (a.input && Fits(t, a.values[i])) a.cellVt[i] = t;
    }
  }
  a.lowers.clear();
  for (ULONG count : a.counts) {
    bool endsAtMax = false;
    a.lowers.push_back(r.OneIn(2) ? 0 : RandomLower(r, count, endsAtMax));
    if (endsAtMax) c.classes.push_back("high-lower-bound");
  }
  const USHORT benign[] = {0, 0, FADF_STATIC, FADF_AUTO, FADF_FIXEDSIZE | FADF_STATIC, FADF_EMBEDDED, FADF_FIXEDSIZE};
  a.features = benign[r.Below(7)];
  a.detail = r.U32();
  if (hostile) {
    const Hostile kinds[] = {Hostile::kContradictoryFlags, Hostile::kWrongElementSize, Hostile::kNoVarType,
                             Hostile::kNoData, Hostile::kCountBeyondData, Hostile::kLockedToLimit};
    a.hostile = kinds[r.Below(6)];
    if (a.hostile == Hostile::kLockedToLimit && !r.OneIn(8)) a.hostile = Hostile::kNoVarType;  // locking to the limit is slow
    // Without its stored type an array of doubles or of VARIANTs still reads the same.
    if (a.hostile == Hostile::kNoVarType && (a.vt == VT_R8 || a.vt == VT_VARIANT)) {
      // stays equivalent
    } else {
      c.equivalent = false;
    }
    if (a.hostile == Hostile::kContradictoryFlags && IsSearch(c.method)) c.classes.push_back("contradictory-flags-search");
  }
  if (badCells && a.vt == VT_VARIANT && a.input && !a.values.empty()) {
    a.bad.assign(a.values.size(), -1);
    a.bad[static_cast<std::size_t>(r.Below(static_cast<int>(a.values.size())))] = r.Below(5);
    c.equivalent = false;
  }
  a.dispatchStyle = r.Below(3);
}

ArgSpec Vector(const char* role, bool input, ULONG count) {
  ArgSpec a;
  a.role = role;
  a.input = input;
  a.counts = {count};
  a.values.assign(count, kMarker);
  return a;
}

// A length near `wanted`: mostly exact, now and then shorter or longer.
ULONG Near(Random& r, int wanted) {
  int n = wanted;
  if (r.OneIn(6)) n += r.Below(5) - 3;
  return static_cast<ULONG>(n < 0 ? 0 : n);
}

Case MakeCase(std::uint64_t seed, std::uint64_t index, bool dispatch) {
  Random r(seed, index);
  Case c;
  c.seed = seed;
  c.index = index;
  const int m = r.Below(20);
  c.method = m < 6 ? Method::kComputeMatrix : m < 9 ? Method::kMatrixForecast : m < 12 ? Method::kComputeMatrixEx
           : m < 19 ? Method::kCreateForecastMatrix : Method::kInert;
  c.route = dispatch && r.OneIn(3) ? Route::kDispatch : Route::kTable;
  const int kind = r.Below(100);
  const bool hostile = kind >= 70 && kind < 90;
  const bool badCells = kind >= 90 && kind < 96;
  const bool wrongArguments = kind >= 96;
  std::vector<double> made;
  const bool special = r.OneIn(5);

  auto table = [&](int columns, int observations) {
    ArgSpec a;
    a.role = "pInput";
    a.input = true;
    a.counts = {static_cast<ULONG>(columns), static_cast<ULONG>(observations)};
    if (r.OneIn(40)) a.counts = {static_cast<ULONG>(columns)};                    // one dimension
    if (r.OneIn(60)) a.counts = {static_cast<ULONG>(columns), static_cast<ULONG>(observations), 2};  // three
    ULONG cells = 1;
    for (ULONG n : a.counts) cells *= n;
    for (ULONG i = 0; i < cells; ++i) a.values.push_back(made.emplace_back(RandomValue(r, made, special)));
    return a;
  };
  auto targets = [&](const char* role, ULONG count) {
    ArgSpec a = Vector(role, true, count);
    for (double& v : a.values) {
      v = RandomValue(r, made, special);
      if (!made.empty() && r.OneIn(2)) v = made[static_cast<std::size_t>(r.Below(static_cast<int>(made.size())))] + v * 0.5;
    }
    return a;
  };

  switch (c.method) {
    case Method::kComputeMatrix: {
      const int K = r.Below(5), N = r.Below(9);
      c.arrays.push_back(table(K, N));
      c.arrays.push_back(targets("pTargets", Near(r, N)));
      c.arrays.push_back(Vector("pWgts", false, Near(r, K + 1)));
      c.arrays.push_back(Vector("forecast_array", false, Near(r, N)));
      c.scalars = {{"pCount", true, true, false, -3.0}, {"avgerror", false, true, false, 0.125}};
      break;
    }
    case Method::kMatrixForecast: {
      const int cols = r.Below(8) - 1;
      ArgSpec x = targets("pInput", Near(r, cols < 0 ? 0 : cols));
      ArgSpec w = targets("pWgts", Near(r, (cols < 0 ? 0 : cols) + 1));
      if (r.OneIn(15)) x.counts = {x.counts[0], 1};  // read as a run of values whatever the dimensions
      c.arrays = {x, w};
      c.scalars = {{"cols", true, false, false, static_cast<double>(cols)}, {"forecast", false, true, false, 0.125}};
      break;
    }
    case Method::kComputeMatrixEx: {
      const int C1 = r.Below(7), C2 = r.Below(4);
      c.arrays.push_back(table(C1, C2));
      ArgSpec t = targets("pTargets", Near(r, std::max(C2, 4)));
      t.input = false;  // receives the best selection
      c.arrays.push_back(t);
      c.arrays.push_back(Vector("pWgts", false, Near(r, 5)));
      c.arrays.push_back(Vector("forecast_array", false, Near(r, C2)));
      c.scalars = {{"pCount", true, false, false, -3.0}, {"r2", false, false, false, 0.125}};
      break;
    }
    case Method::kCreateForecastMatrix: {
      const int n = r.Below(7), N = r.Below(11);
      const int k = r.OneIn(12) ? r.Below(3) - 1 : 1 + r.Below(std::max(1, std::min(n, 4)));
      c.arrays.push_back(table(n, N));
      c.arrays.push_back(targets("pTargets", Near(r, N)));
      c.arrays.push_back(Vector("pWgts", false, Near(r, k + 1)));
      c.arrays.push_back(Vector("forecast_array", false, Near(r, N)));
      c.arrays.push_back(Vector("col_nums", false, Near(r, k)));
      const double modes[] = {0, 1, 2, 3, 4, 5, -1, 1.9, -0.5, kNaN};
      const double fractions[] = {1.0, 1.0, 0.75, 0.5, 1.7, 0.0, 0.9};
      c.scalars = {{"pCount", true, false, false, static_cast<double>(k)},
                   {"rMax", false, false, false, modes[r.Below(10)]},
                   {"checkpc", false, false, false, fractions[r.Below(7)]}};
      break;
    }
    case Method::kInert: return c;
  }
  // Forms: every array benign, or one or two hostile, or a cell that does not convert.
  const int hostileAt = hostile ? r.Below(static_cast<int>(c.arrays.size())) : -1;
  const int hostileAt2 = hostile && r.OneIn(4) ? r.Below(static_cast<int>(c.arrays.size())) : -1;
  const int badAt = badCells ? r.Below(2) : -1;
  for (std::size_t i = 0; i < c.arrays.size(); ++i) {
    ArgSpec& a = c.arrays[i];
    const bool tableRole = i == 0;
    ChooseForm(r, c, a, tableRole, static_cast<int>(i) == hostileAt || static_cast<int>(i) == hostileAt2,
               static_cast<int>(i) == badAt);
    if (r.OneIn(90)) a.nullArray = true;  // a null array: the same in both forms
  }
  for (ScalarSpec& s : c.scalars) {
    if (c.route == Route::kDispatch && r.OneIn(2)) {
      const VARTYPE holders[] = {VT_R8, VT_I4, VT_I2, VT_EMPTY};
      VARTYPE h = holders[r.Below(4)];
      if (h == VT_EMPTY && Bits(s.value) != 0 && !s.out) h = VT_R8;
      if ((h == VT_I4 || h == VT_I2) && !IsInteger(s.value, -32768, 32767)) h = VT_R8;
      s.holderVt = h == VT_EMPTY && !s.out ? static_cast<VARTYPE>(VT_R8) : h;
      if (h == VT_EMPTY && s.out) s.holderVt = VT_EMPTY, s.value = 0.0;
      if (s.holderVt == VT_EMPTY) s.holderVt = VT_UNKNOWN;  // marks "a variable holding Empty"
    }
  }
  // The same array in two roles of a search (a caller passing one variable twice): stores
  // into one can change what the other reads, and both forms must still agree.
  c.aliasOf.assign(c.arrays.size(), -1);
  if (IsSearch(c.method) && r.OneIn(10)) {
    const int j = 2 + r.Below(static_cast<int>(c.arrays.size()) - 2);
    const int i = 1 + r.Below(j - 1);
    const char* role = c.arrays[static_cast<std::size_t>(j)].role;
    ArgSpec& shared = c.arrays[static_cast<std::size_t>(i)];
    shared.input = false;
    std::fill(shared.cellVt.begin(), shared.cellVt.end(), static_cast<VARTYPE>(VT_R8));  // read back as doubles
    c.arrays[static_cast<std::size_t>(j)] = shared;
    c.arrays[static_cast<std::size_t>(j)].role = role;
    c.aliasOf[static_cast<std::size_t>(j)] = i;
  }
  if (wrongArguments) {
    c.equivalent = false;
    if (c.route == Route::kDispatch) {
      c.dispatchHostile = 1 + r.Below(6);
    } else if (r.OneIn(2)) {
      c.scalars[static_cast<std::size_t>(r.Below(static_cast<int>(c.scalars.size())))].null = true;
    } else {
      c.arrays[static_cast<std::size_t>(r.Below(static_cast<int>(c.arrays.size())))].nullSlot = true;
    }
  }
  if (hostile || badCells || wrongArguments) c.equivalent = c.equivalent && !wrongArguments;
  return c;
}

bool InOpenFaultClass(const Case& c) {
  for (const std::string& k : c.classes)
    if (IsOpenFault(k.c_str())) return true;
  return false;
}

std::string Describe(const Case& c) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "case %llu of seed %llu: %s through %s%s, dispatch argument fault %d\n",
                static_cast<unsigned long long>(c.index), static_cast<unsigned long long>(c.seed), MethodName(c.method),
                c.route == Route::kTable ? "the IMatrix table" : "IDispatch",
                c.equivalent ? " (held against zero-based doubles)" : "", c.dispatchHostile);
  std::string s = buf;
  for (const ArgSpec& a : c.arrays) {
    std::snprintf(buf, sizeof buf, "  %s:%s%s vt=%u counts", a.role, a.nullArray ? " null array" : "",
                  a.nullSlot ? " null pointer" : "", a.vt);
    s += buf;
    for (std::size_t d = 0; d < a.counts.size(); ++d)
      s += " " + std::to_string(a.counts[d]) + (a.lowers.size() > d ? "@" + std::to_string(a.lowers[d]) : "");
    std::snprintf(buf, sizeof buf, " features=0x%x hostile=%s detail=%u style=%d values:", a.features,
                  HostileName(a.hostile), a.detail, a.dispatchStyle);
    s += buf;
    for (std::size_t i = 0; i < a.values.size() && i < 40; ++i) {
      std::snprintf(buf, sizeof buf, " %.17g", a.values[i]);
      s += buf;
      if (!a.cellVt.empty() && a.cellVt[i] != VT_R8) s += "/vt" + std::to_string(a.cellVt[i]);
      if (!a.bad.empty() && a.bad[i] >= 0) s += "/bad" + std::to_string(a.bad[i]);
    }
    s += "\n";
  }
  for (std::size_t i = 0; i < c.aliasOf.size(); ++i)
    if (c.aliasOf[i] >= 0)
      s += std::string("  ") + c.arrays[i].role + " is the same array as " + c.arrays[static_cast<std::size_t>(c.aliasOf[i])].role + "\n";
  for (const ScalarSpec& sc : c.scalars) {
    std::snprintf(buf, sizeof buf, "  %s = %.17g%s holder vt %u\n", sc.role, sc.value, sc.null ? " (null pointer)" : "", sc.holderVt);
    s += buf;
  }
  return s;
}

// ---- running a case --------------------------------------------------------------------

struct Outcome {
  HRESULT hr = S_OK;
  bool exception = false;       // dispatch: the method ran and failed
  bool refusedByInvoke = false; // dispatch: Invoke refused before the method ran
  std::vector<double> scalars;  // after the call
  std::vector<std::vector<CellValue>> cells;  // every array's cells after the call
  std::string trace;
};

std::unique_ptr<CallerArray> Build(const ArgSpec& a, bool reference) {
  std::unique_ptr<CallerArray> array;
  if (reference) array = std::make_unique<CallerArray>(a.counts);
  else array = std::make_unique<CallerArray>(a.vt, a.counts, a.lowers, a.features, a.hostile, a.detail);
  for (ULONG i = 0; i < array->elements() && i < a.values.size(); ++i) {
    const VARTYPE cellVt = reference || a.cellVt.empty() ? static_cast<VARTYPE>(VT_R8) : a.cellVt[i];
    array->SetNumber(i, a.values[i], cellVt);
    if (!reference && !a.bad.empty() && a.bad[i] >= 0) array->SetBad(i, a.bad[i]);
  }
  return array;
}

std::string ReadTrace() {
  HANDLE h = CreateFileA("C:\\Fadd.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(no trace file)";
  std::string s;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) s.append(buf, got);
  CloseHandle(h);
  return s;
}

// Runs the case's call, in its own form or (reference) as zero-based doubles through the
// table; `arrays` receives the arrays made, `before` their descriptors and contents.
struct Made {
  std::vector<std::shared_ptr<CallerArray>> arrays;
  std::vector<std::string> descriptors, contents;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<VARIANT> holders;  // dispatch: the variables behind VT_BYREF|VT_VARIANT
};

SAFEARRAY** SlotOf(Made& made, const Case& c, std::size_t i) {
  if (c.arrays[i].nullSlot) return nullptr;
  SAFEARRAY** slot = made.arrays[i]->slot();
  if (c.arrays[i].nullArray) *slot = nullptr;
  return slot;
}

VARIANT ArrayArgument(Made& made, const Case& c, std::size_t i, VARIANT* holder) {
  VARIANT v;
  VariantInit(&v);
  const ArgSpec& a = c.arrays[i];
  SAFEARRAY** slot = made.arrays[i]->slot();
  if (a.nullArray) *slot = nullptr;
  const VARTYPE arrayVt = static_cast<VARTYPE>(VT_ARRAY | a.vt);
  if (a.dispatchStyle == 0 || holder == nullptr) {
    V_VT(&v) = static_cast<VARTYPE>(VT_BYREF | arrayVt);
    V_ARRAYREF(&v) = slot;
    return v;
  }
  VariantInit(holder);
  if (a.dispatchStyle == 1) {  // a dynamic array in a script variable
    V_VT(holder) = arrayVt;
    V_ARRAY(holder) = *slot;
  } else {  // a fixed array in a script variable
    V_VT(holder) = static_cast<VARTYPE>(VT_BYREF | arrayVt);
    V_ARRAYREF(holder) = slot;
  }
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = holder;
  return v;
}

Outcome Execute(const Case& c, IMatrix* object, bool reference, Made& made) {
  Outcome o;
  for (std::size_t i = 0; i < c.arrays.size(); ++i) {
    const int alias = c.aliasOf.empty() ? -1 : c.aliasOf[i];
    if (alias >= 0) made.arrays.push_back(made.arrays[static_cast<std::size_t>(alias)]);
    else made.arrays.push_back(Build(c.arrays[i], reference));
  }
  for (auto& a : made.arrays) {
    made.descriptors.push_back(a->Descriptor());
    made.contents.push_back(a->Contents());
  }
  made.ints.assign(c.scalars.size(), 0);
  made.doubles.assign(c.scalars.size(), 0.0);
  for (std::size_t i = 0; i < c.scalars.size(); ++i) {
    made.ints[i] = static_cast<int>(c.scalars[i].value);
    made.doubles[i] = c.scalars[i].value;
  }
  made.holders.resize(c.arrays.size() + c.scalars.size());
  for (VARIANT& h : made.holders) VariantInit(&h);
  auto intPtr = [&](std::size_t i) { return !reference && c.scalars[i].null ? nullptr : &made.ints[i]; };
  auto dblPtr = [&](std::size_t i) { return !reference && c.scalars[i].null ? nullptr : &made.doubles[i]; };

  if (reference || c.route == Route::kTable) {
    auto slot = [&](std::size_t i) {
      if (reference) {
        SAFEARRAY** s = made.arrays[i]->slot();
        if (c.arrays[i].nullArray) *s = nullptr;
        return c.arrays[i].nullSlot ? nullptr : s;
      }
      return SlotOf(made, c, i);
    };
    switch (c.method) {
      case Method::kComputeMatrix:
        o.hr = object->ComputeMatrix(slot(0), slot(1), slot(2), intPtr(0), dblPtr(1), slot(3));
        break;
      case Method::kMatrixForecast:
        o.hr = object->MatrixForecast(slot(0), intPtr(0), slot(1), dblPtr(1));
        break;
      case Method::kComputeMatrixEx:
        o.hr = object->ComputeMatrixEx(slot(0), slot(1), slot(2), intPtr(0), dblPtr(1), slot(3));
        break;
      case Method::kCreateForecastMatrix:
        o.hr = object->CreateForecastMatrix(slot(0), slot(1), slot(2), intPtr(0), dblPtr(1), slot(3), slot(4),
                                            dblPtr(2));
        break;
      case Method::kInert: break;
    }
    for (std::size_t i = 0; i < c.scalars.size(); ++i)
      o.scalars.push_back(c.scalars[i].isInt ? static_cast<double>(made.ints[i]) : made.doubles[i]);
  } else {
    // IDispatch: the arguments in declaration order.
    std::vector<int> order;  // >= 0: array i; < 0: scalar -1 - i
    switch (c.method) {
      case Method::kComputeMatrix: order = {0, 1, 2, -1, -2, 3}; break;
      case Method::kMatrixForecast: order = {0, -1, 1, -2}; break;
      case Method::kComputeMatrixEx: order = {0, 1, 2, -1, -2, 3}; break;
      case Method::kCreateForecastMatrix: order = {0, 1, 2, -1, -2, 3, 4, -3}; break;
      case Method::kInert: break;
    }
    std::vector<VARIANT> args;
    for (int at : order) {
      if (at >= 0) {
        args.push_back(ArrayArgument(made, c, static_cast<std::size_t>(at), &made.holders[static_cast<std::size_t>(at)]));
        continue;
      }
      const std::size_t s = static_cast<std::size_t>(-1 - at);
      const ScalarSpec& sc = c.scalars[s];
      VARIANT v;
      VariantInit(&v);
      if (sc.holderVt == VT_EMPTY) {
        if (sc.isInt) {
          V_VT(&v) = VT_BYREF | VT_INT;
          V_INTREF(&v) = &made.ints[s];
        } else {
          V_VT(&v) = VT_BYREF | VT_R8;
          V_R8REF(&v) = &made.doubles[s];
        }
      } else {
        VARIANT* h = &made.holders[c.arrays.size() + s];
        switch (sc.holderVt) {
          case VT_I4: V_VT(h) = VT_I4; V_I4(h) = static_cast<LONG>(sc.value); break;
          case VT_I2: V_VT(h) = VT_I2; V_I2(h) = static_cast<SHORT>(sc.value); break;
          case VT_UNKNOWN: V_VT(h) = VT_EMPTY; break;
          default: V_VT(h) = VT_R8; V_R8(h) = sc.value; break;
        }
        V_VT(&v) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&v) = h;
      }
      args.push_back(v);
    }
    UINT named = 0;
    switch (c.dispatchHostile) {
      case 1: args.pop_back(); break;
      case 2: { VARIANT extra; VariantInit(&extra); V_VT(&extra) = VT_I4; V_I4(&extra) = 1; args.push_back(extra); break; }
      case 3: {  // a string where an array belongs
        static BSTR text = SysAllocString(L"1,2,3");
        VARIANT s; VariantInit(&s); V_VT(&s) = VT_BSTR; V_BSTR(&s) = text;
        args[0] = s;
        break;
      }
      case 4: {  // an argument left out
        VARIANT missing; VariantInit(&missing); V_VT(&missing) = VT_ERROR; V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
        args[args.size() / 2] = missing;
        break;
      }
      case 5: {  // a reference to nothing
        for (VARIANT& a : args)
          if (V_VT(&a) == (VT_BYREF | VT_R8) || V_VT(&a) == (VT_BYREF | VT_INT)) { V_BYREF(&a) = nullptr; break; }
        break;
      }
      case 6: named = 1; break;
      default: break;
    }
    IDispatch* dispatch = nullptr;
    object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    o.hr = InvokeMethod(dispatch, WideName(c.method), args, &o.exception, named);
    dispatch->Release();
    o.refusedByInvoke = FAILED(o.hr) && !o.exception;
    for (std::size_t i = 0; i < c.scalars.size(); ++i) {
      const ScalarSpec& sc = c.scalars[i];
      if (sc.holderVt == VT_EMPTY) {
        o.scalars.push_back(sc.isInt ? static_cast<double>(made.ints[i]) : made.doubles[i]);
        continue;
      }
      VARIANT* h = &made.holders[c.arrays.size() + i];
      VARIANT asDouble;
      VariantInit(&asDouble);
      if (V_VT(h) == VT_EMPTY) o.scalars.push_back(sc.holderVt == VT_UNKNOWN ? 0.0 : kNaN);
      else if (SUCCEEDED(VariantChangeType(&asDouble, h, 0, VT_R8))) o.scalars.push_back(V_R8(&asDouble));
      else o.scalars.push_back(kNaN);
      VariantClear(&asDouble);
      VariantClear(h);
    }
    // The array variables still hold the caller's arrays; they are not ours to clear.
    for (std::size_t i = 0; i < c.arrays.size(); ++i) {
      VARIANT* h = &made.holders[i];
      if (c.arrays[i].dispatchStyle == 1 && V_VT(h) != VT_EMPTY && V_ARRAY(h) != *made.arrays[i]->slot())
        o.hr = static_cast<HRESULT>(0xDEAD0001);  // reported below as an undocumented code
      V_VT(h) = VT_EMPTY;
    }
  }
  for (auto& a : made.arrays) {
    std::vector<CellValue> cells;
    for (ULONG i = 0; i < a->elements(); ++i) cells.push_back(a->Get(i));
    o.cells.push_back(cells);
  }
  return o;
}

struct Checker {
  const Case& c;
  std::string failures;
  void Fail(const std::string& what) { failures += "  " + what + "\n"; }
};

bool IsDispatchCode(HRESULT hr) {
  return hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL || hr == DISP_E_TYPEMISMATCH ||
         hr == DISP_E_NONAMEDARGS || hr == DISP_E_BADVARTYPE || hr == DISP_E_OVERFLOW || hr == E_INVALIDARG;
}

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(hr));
  return buf;
}

bool IsCode(double v) { return v == -1.0 || v == -2.0 || v == -3.0 || v == -4.0 || v == -5.0; }

// Element count a table claims in one subscript (0 when it has fewer dimensions).
ULONG Claimed(const CallerArray& a, unsigned subscript) {
  const SAFEARRAY* p = a.get();
  if (p == nullptr || subscript >= p->cDims) return 0;
  return p->rgsabound[p->cDims - 1 - subscript].cElements;
}

void CheckInvariants(Checker& k, const Case& c, Made& made, const Outcome& o) {
  const bool dispatch = c.route == Route::kDispatch;
  // Descriptors, guards, inputs.
  for (std::size_t i = 0; i < made.arrays.size(); ++i) {
    CallerArray& a = *made.arrays[i];
    const ArgSpec& spec = c.arrays[i];
    if (!spec.nullArray && !a.SlotIntact()) k.Fail(std::string(spec.role) + ": the caller's array pointer was replaced");
    if (a.Descriptor() != made.descriptors[i]) k.Fail(std::string(spec.role) + ": the descriptor changed (locks, bounds, flags or data pointer)");
    if (!a.GuardsIntact()) k.Fail(std::string(spec.role) + ": a store outside the array's data");
    if (spec.input && a.Contents() != made.contents[i]) k.Fail(std::string(spec.role) + ": an input changed");
  }
  const bool refused = o.refusedByInvoke;
  // Codes.
  const bool methodCodes = c.method == Method::kComputeMatrix || c.method == Method::kMatrixForecast;
  const bool documented = o.hr == S_OK || o.hr == E_POINTER || (methodCodes && (o.hr == E_FAIL || o.hr == E_UNEXPECTED)) ||
                          (dispatch && refused && IsDispatchCode(o.hr));
  if (!documented) k.Fail("undocumented result " + Hex(o.hr));
  if (!dispatch) {
    bool anyNull = false;
    for (const ScalarSpec& s : c.scalars) anyNull = anyNull || s.null;
    const bool nullOut = (c.method == Method::kComputeMatrix && (c.scalars[0].null || c.scalars[1].null)) ||
                         (c.method == Method::kMatrixForecast && anyNull) || (IsSearch(c.method) && anyNull);
    if (nullOut != (o.hr == E_POINTER)) k.Fail("E_POINTER exactly when a scalar pointer is null; got " + Hex(o.hr));
  }
  if (c.dispatchHostile != 0 && c.dispatchHostile != 5 && !refused) k.Fail("Invoke ran a call whose arguments are wrong: " + Hex(o.hr));

  // Nothing at all changes in a call that was refused before it ran, or failed E_POINTER.
  const bool untouched = refused || o.hr == E_POINTER;
  const bool resets = dispatch && IsOpenFault("invoke-resets-out-scalars");
  if (untouched) {
    for (std::size_t i = 0; i < made.arrays.size(); ++i)
      if (made.arrays[i]->Contents() != made.contents[i]) k.Fail(std::string(c.arrays[i].role) + ": written by a refused call");
    for (std::size_t i = 0; i < c.scalars.size(); ++i)
      if (!(resets && c.scalars[i].out) && !Same(o.scalars[i], c.scalars[i].value) && !(c.scalars[i].holderVt == VT_UNKNOWN))
        k.Fail(std::string(c.scalars[i].role) + ": written by a refused call");
    return;
  }
  if (o.scalars.empty()) return;
  const bool nanRatioOpen = IsOpenFault("nan-ratio");
  switch (c.method) {
    case Method::kComputeMatrix: {
      const double N = made.arrays[0]->get() != nullptr && !c.arrays[0].nullArray && !c.arrays[0].nullSlot ? Claimed(*made.arrays[0], 1) : -1;
      const double count = o.scalars[0], ratio = o.scalars[1];
      const double countIn = c.scalars[0].holderVt == VT_UNKNOWN ? 0.0 : c.scalars[0].value;
      const double ratioIn = c.scalars[1].holderVt == VT_UNKNOWN ? 0.0 : c.scalars[1].value;
      if (o.hr == S_OK) {
        if (count != N + 1) k.Fail("pCount is not N + 1 after S_OK");
        if (!(ratio >= 0.0 && ratio < 1.0) && !(ratio != ratio && nanRatioOpen)) k.Fail("avgerror is not a ratio in [0, 1)");
        // A fit that did not succeed writes neither weights nor forecasts, and avgerror 0.0.
      } else {
        if (!(resets) && !Same(ratio, ratioIn)) k.Fail("avgerror written by a failed call");
        if (!resets && count != countIn && count != N + 1) k.Fail("pCount neither untouched nor N + 1 after a failure");
        for (std::size_t i = 2; i < 4; ++i)
          if (made.arrays[i]->Contents() != made.contents[i]) k.Fail(std::string(c.arrays[i].role) + ": written by a failed call");
      }
      if (!c.arrays[0].bad.empty() && o.hr == S_OK) k.Fail("an input element that does not convert gave S_OK");
      break;
    }
    case Method::kMatrixForecast:
      if (o.hr != S_OK && !resets && !Same(o.scalars[1], c.scalars[1].holderVt == VT_UNKNOWN ? 0.0 : c.scalars[1].value))
        k.Fail("forecast written by a failed call");
      break;
    case Method::kComputeMatrixEx: {
      const double r2 = o.scalars[1];
      if (!IsCode(r2) && !(r2 >= 0.0 && r2 < 1.0) && !(r2 != r2 && nanRatioOpen)) k.Fail("r2 is neither a code nor a ratio in [0, 1)");
      if (IsCode(r2) && r2 != -5.0 && !Same(o.scalars[0], c.scalars[0].value)) k.Fail("pCount written by a call refused for its shapes");
      break;
    }
    case Method::kCreateForecastMatrix: {
      const double rMax = o.scalars[1], checkpc = o.scalars[2];
      const bool known = IsCode(rMax) || rMax == -9.0 || rMax == -0.1 || rMax >= 0.0 || rMax != rMax;
      if (!known) k.Fail("rMax holds neither a score nor a code");
      if (!Same(o.scalars[0], c.scalars[0].value)) k.Fail("pCount written");
      if (IsCode(rMax)) {
        if (!Same(checkpc, c.scalars[2].value)) k.Fail("checkpc written by a failed search");
        if (c.aliasOf[4] < 0 && made.arrays[4]->Contents() != made.contents[4]) k.Fail("col_nums written by a failed search");
      } else {
        if (checkpc != 0.0) k.Fail("checkpc is not 0.0 after a search that completed");
        // Column numbers: ascending, each a column of the table.
        const double n = Claimed(*made.arrays[0], 0);
        double last = -1.0;
        const std::vector<CellValue>& cols = o.cells[4];
        const int k_ = static_cast<int>(c.scalars[0].value);
        for (int i = 0; i < k_ && static_cast<std::size_t>(i) < cols.size() && !c.arrays[4].nullArray && !c.arrays[4].nullSlot; ++i) {
          if (c.arrays[4].hostile != Hostile::kNone) break;
          const CellValue& col = cols[static_cast<std::size_t>(i)];
          // −9.0 (nothing fitted) leaves the first selection, 0 … k − 1, whatever the table.
          if (rMax == -9.0 ? !(col.number && col.value == i)
                           : !col.number || !(col.value > last) || col.value >= n)
            k.Fail("col_nums are not ascending column numbers of the table (0 … k − 1 after −9.0)");
          if (cols[static_cast<std::size_t>(i)].number) last = cols[static_cast<std::size_t>(i)].value;
        }
      }
      if (!c.arrays[0].bad.empty() && rMax != -5.0 && rMax != -1.0 && !(rMax < 0 && IsCode(rMax)))
        k.Fail("an input element that does not convert did not give -5.0");
      break;
    }
    case Method::kInert: break;
  }
}

void CheckSame(Checker& k, const Case& c, const Outcome& got, const Outcome& want) {
  if (got.hr != want.hr) k.Fail("result " + Hex(got.hr) + ", zero-based doubles give " + Hex(want.hr));
  const bool resets = c.route == Route::kDispatch && got.hr != S_OK && IsOpenFault("invoke-resets-out-scalars");
  for (std::size_t i = 0; i < got.scalars.size(); ++i)
    if (!Same(got.scalars[i], want.scalars[i]) && !(resets && c.scalars[i].out)) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s = %.17g, zero-based doubles give %.17g", c.scalars[i].role, got.scalars[i],
                    want.scalars[i]);
      k.Fail(buf);
    }
  for (std::size_t a = 0; a < got.cells.size(); ++a) {
    const auto& g = got.cells[a];
    const auto& w = want.cells[a];
    for (std::size_t i = 0; i < g.size() && i < w.size(); ++i) {
      const bool same = g[i].number == w[i].number && (g[i].number ? Same(g[i].value, w[i].value) : true);
      if (!same && !c.arrays[a].input) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s(%u) = %s%.17g, zero-based doubles give %s%.17g", c.arrays[a].role,
                      static_cast<unsigned>(i), g[i].number ? "" : g[i].text.c_str(), g[i].value,
                      w[i].number ? "" : w[i].text.c_str(), w[i].value);
        k.Fail(buf);
        break;
      }
    }
  }
  if (got.trace != want.trace) k.Fail("the trace differs from the one of the zero-based doubles");
}

std::string AfterCall(const Case& c, const Made& made, const Outcome& o) {
  std::string s = "result " + Hex(o.hr);
  char buf[80];
  for (std::size_t i = 0; i < o.scalars.size(); ++i) {
    std::snprintf(buf, sizeof buf, ", %s = %.17g", c.scalars[i].role, o.scalars[i]);
    s += buf;
  }
  s += "\n";
  for (std::size_t i = 0; i < made.arrays.size(); ++i) s += std::string("    ") + c.arrays[i].role + ": " + made.arrays[i]->Describe() + "\n";
  return s;
}

// For a case that differs from the zero-based doubles: which array's form alone makes the
// difference (each array in turn given the plain form, the others kept).
std::string Narrow(const Case& c, IMatrix* object, const Outcome& want, bool traced) {
  std::string s;
  for (std::size_t i = 0; i < c.arrays.size(); ++i) {
    Case plain = c;
    for (std::size_t j = 0; j < plain.arrays.size(); ++j) {
      if (j == i) continue;
      ArgSpec& a = plain.arrays[j];
      a.vt = VT_R8;
      a.cellVt.clear();
      std::fill(a.lowers.begin(), a.lowers.end(), 0);
      a.features = 0;
      a.hostile = Hostile::kNone;
      a.detail = 0;
      a.dispatchStyle = 0;
    }
    Made made;
    Outcome got = Execute(plain, object, false, made);
    if (traced) got.trace = ReadTrace();
    Checker k{plain, {}};
    CheckSame(k, plain, got, want);
    if (!k.failures.empty()) s += std::string("  the form of ") + c.arrays[i].role + " alone makes the difference\n";
  }
  return s;
}

// The methods that take no table, IUnknown and IDispatch's own members.
void CheckInert(Checker& k, IMatrix* object, Random& r) {
  int ans = 7;
  BSTR pwd = SysAllocString(L"secret");
  if (object->CheckPassword(&pwd, &ans) != S_OK || ans != 0) k.Fail("CheckPassword does not answer 0");
  SysFreeString(pwd);
  BSTR out = SysAllocString(L"x");
  BSTR keep = out;
  if (object->ReturnPassword(&out) != S_OK || out != nullptr) k.Fail("ReturnPassword does not write a null string");
  SysFreeString(keep);
  double rsq = 0.5;
  BSTR* inputs = reinterpret_cast<BSTR*>(&rsq);
  BSTR symbol = nullptr, field = nullptr;
  if (object->AutoSelect(&symbol, r.Below(10), &field, &rsq, &inputs) != S_OK || inputs != nullptr || rsq != 0.5)
    k.Fail("AutoSelect does not write null and leave r_sqr");
  if (object->OnStartPage(nullptr) != E_POINTER) k.Fail("OnStartPage(null) is not E_POINTER");
  if (object->OnEndPage() != S_OK) k.Fail("OnEndPage is not S_OK");
  UINT count = 9;
  if (object->GetTypeInfoCount(&count) != S_OK || count != 1) k.Fail("GetTypeInfoCount is not 1");
  IUnknown* other = reinterpret_cast<IUnknown*>(&count);
  GUID random;
  for (int i = 0; i < 4; ++i) reinterpret_cast<std::uint32_t*>(&random)[i] = r.U32();
  if (object->QueryInterface(random, reinterpret_cast<void**>(&other)) != E_NOINTERFACE || other != nullptr)
    k.Fail("QueryInterface of an unknown interface is not E_NOINTERFACE with a null result");
  const wchar_t* names[] = {L"NoSuchMethod", L"computematrix", L"", L"ComputeMatrixExtra"};
  const wchar_t* name = names[r.Below(4)];
  DISPID id = 0;
  LPOLESTR list[] = {const_cast<LPOLESTR>(name)};
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, list, 1, LOCALE_USER_DEFAULT, &id);
  if (hr != S_OK && hr != DISP_E_UNKNOWNNAME) k.Fail("GetIDsOfNames: " + Hex(hr));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const HRESULT unknown = object->Invoke(0x7777, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  if (unknown != DISP_E_MEMBERNOTFOUND) k.Fail("Invoke of an unknown member: " + Hex(unknown));
  std::vector<VARIANT> args(2);
  BSTR p = SysAllocString(L"pw");
  VariantInit(&args[0]);
  V_VT(&args[0]) = VT_BSTR | VT_BYREF;
  V_BSTRREF(&args[0]) = &p;
  int answer = 5;
  V_VT(&args[1]) = VT_INT | VT_BYREF;
  V_INTREF(&args[1]) = &answer;
  const HRESULT check = InvokeMethod(object, L"CheckPassword", args);
  if (check != S_OK && check != DISP_E_BADPARAMCOUNT) k.Fail("CheckPassword through IDispatch: " + Hex(check));
  SysFreeString(p);
}

thread_local const Case* currentCase = nullptr;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  if (currentCase != nullptr) {
    std::fprintf(stderr, "\nCRASH (exception %08lx) in %s", static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                 Describe(*currentCase).c_str());
    std::fprintf(stderr, "repeat it with: fuzz_driver calls --seed %llu --first %llu --calls 1\n",
                 static_cast<unsigned long long>(currentCase->seed), static_cast<unsigned long long>(currentCase->index));
    std::fflush(stderr);
  } else {
    std::fprintf(stderr, "\nCRASH (exception %08lx) outside the calls of a case\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
  }
  // Whatever the platform's debugger would make of it, a crash ends the run as a failure.
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallCrashReport() { SetUnhandledExceptionFilter(ReportCrash); }

bool RunCase(std::uint64_t seed, std::uint64_t index, IMatrix* object, IMatrix* reference, const CallOptions& options,
             CallStats& stats) {
  Case c = MakeCase(seed, index, options.dispatch);
  ++stats.calls;
  Checker k{c, {}};
  if (c.method == Method::kInert) {
    Random r(seed, index + 1);
    currentCase = &c;
    CheckInert(k, object, r);
    currentCase = nullptr;
  } else {
    if (InOpenFaultClass(c)) {
      ++stats.skipped;
      return true;
    }
    if (options.verbose) std::fprintf(stderr, "%s", Describe(c).c_str());
    currentCase = &c;
    Made made;
    Outcome got = Execute(c, object, false, made);
    const bool traced = options.compareTrace && c.equivalent &&
                        (c.method == Method::kComputeMatrix || c.method == Method::kComputeMatrixEx);
    if (traced) got.trace = ReadTrace();
    CheckInvariants(k, c, made, got);
    if (!k.failures.empty()) k.failures += "  after the call: " + AfterCall(c, made, got);
    if (c.equivalent) {
      ++stats.equivalent;
      Made ref;
      Outcome want = Execute(c, reference, true, ref);
      if (traced) want.trace = ReadTrace();
      CheckSame(k, c, got, want);
      if (!k.failures.empty()) k.failures += Narrow(c, object, want, traced);
    } else {
      ++stats.hostile;
    }
    currentCase = nullptr;
  }
  // The object's reference count is where it was.
  if (options.checkReferences) {
    object->AddRef();
    if (object->Release() != 1) k.Fail("the object's reference count changed");
  }
  if (!k.failures.empty()) {
    std::fprintf(stderr, "\nFAILED %s%s", Describe(c).c_str(), k.failures.c_str());
    std::fprintf(stderr, "repeat it with: fuzz_driver calls --seed %llu --first %llu --calls 1\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(index));
    return false;
  }
  return true;
}

}  // namespace tarnix_fuzz
