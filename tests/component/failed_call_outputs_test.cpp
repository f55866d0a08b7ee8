// What a script's variables hold after a call through IDispatch that was refused, that
// failed, or that wrote less than it could: only what the method wrote changes, and a
// refused call changes nothing. Arguments are passed as a script host passes them, every
// variable by reference (VT_BYREF|VT_VARIANT), against the real object of Tarnix.dll.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "method_table.h"
#include "safe_arrays.h"

namespace tarnix_test {
namespace {

// A VARIANT as text naming its type and value: "I4 5", "R8 0.5", "BSTR keep", "EMPTY".
std::string Held(const VARIANT& v) {
  char text[64];
  switch (V_VT(&v)) {
    case VT_EMPTY: return "EMPTY";
    case VT_I2: std::snprintf(text, sizeof text, "I2 %d", V_I2(&v)); return text;
    case VT_I4:
      std::snprintf(text, sizeof text, "I4 %ld", static_cast<long>(V_I4(&v)));
      return text;
    // Seventeen significant digits keep different doubles apart, while 0.5 still prints as 0.5 and
    // 7 as 7.
    case VT_R8: std::snprintf(text, sizeof text, "R8 %.17g", V_R8(&v)); return text;
    case VT_BSTR: {
      // The length comes from SysStringLen, which is 0 for a null BSTR, so an empty string needs
      // no case of its own.
      std::wstring s(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
      return "BSTR " + std::string(s.begin(), s.end());
    }
    default: std::snprintf(text, sizeof text, "VT %u", V_VT(&v)); return text;
  }
}

// The result borrows the variable: it owns nothing, needs no VariantClear, and is valid for as
// long as the variable stays in place.
VARIANT ByRef(VARIANT* variable) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = variable;
  return v;
}

// A script variable holding an array (what ReDim makes); the array stays the test's.
struct ArrayVariable {
  // The type is set to an array of VARIANTs whatever is passed in, so the array must hold VARIANT
  // elements, as those from Column and Values do.
  explicit ArrayVariable(Array a) : array(std::move(a)) {
    VariantInit(&variable);
    V_VT(&variable) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&variable) = array.get();
  }
  // The argument points into this object, which must therefore neither move nor go away before
  // Invoke returns.
  VARIANT Arg() { return ByRef(&variable); }
  Array array;
  VARIANT variable;  // not cleared: it does not own the array
};

// Makes a two-dimensional table with a single input column; the values become its observations.
Array Column(const std::vector<double>& values) {
  std::vector<Variant> cells;
  for (double v : values) cells.push_back(Variant::R8(v));
  return Array::VariantTable({cells});
}
Array Values(const std::vector<double>& values) {
  std::vector<Variant> cells;
  for (double v : values) cells.push_back(Variant::R8(v));
  return Array::Variants(cells);
}

Variant Text(const wchar_t* s) { return Variant::Str(s); }
// Automation marks an argument that the caller left out with VT_ERROR and DISP_E_PARAMNOTFOUND.
Variant Missing() {
  Variant v;
  V_VT(&v.get()) = VT_ERROR;
  V_ERROR(&v.get()) = DISP_E_PARAMNOTFOUND;
  return v;
}

struct Result {
  HRESULT hr;     // Invoke's result
  HRESULT scode;  // the method's failure, for DISP_E_EXCEPTION
  UINT argErr;
};

Result Invoke(IMatrix* matrix, DISPID id, std::vector<VARIANT> args) {
  // DISPPARAMS lists arguments from last to first. An argErr of 0 in the cases below therefore
  // means the last parameter, such as forecast_array. The VARIANTs are copied flat, so they still
  // refer to the script's variables.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO excep{};
  // The longest call here has 8 arguments, so 99 can be no real index and shows that Invoke left
  // argErr alone.
  Result r{S_OK, S_OK, 99};
  r.hr = matrix->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                        &excep, &r.argErr);
  if (r.hr == DISP_E_EXCEPTION) r.scode = excep.scode;
  // The strings of a filled EXCEPINFO belong to the caller. It starts out zeroed, so after a
  // success these calls free nulls, which does nothing.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return r;
}

constexpr DISPID kComputeMatrix = 1, kMatrixForecast = 2, kComputeMatrixEx = 3,
                 kCreateForecastMatrix = 4;

struct Case {
  const char* what;
  // Runs the call on `scalars` (the script's number variables, in parameter order) and
  // returns its result.
  std::function<Result(IMatrix*, std::vector<Variant>& scalars)> call;
  std::vector<Variant> scalars;  // before the call
  HRESULT hr, scode;
  UINT argErr;                     // 99: not set
  std::vector<std::string> after;  // the scalars after the call
};

// ComputeMatrix over one column 1 … 4 (or the given table) with the scalars pCount, avgerror.
Result Fit(IMatrix* m, std::vector<Variant>& s, Array input, VARIANT* lastOverride = nullptr) {
  // The arrays last for this one call, while s belongs to the test, which reads it afterwards. A
  // lastOverride takes the place of forecast_array.
  ArrayVariable in(std::move(input)), targets(Values({2, 4, 5, 8})), weights(Values({0, 0})),
      forecasts(Values({0, 0, 0, 0}));
  return Invoke(m, kComputeMatrix,
                {in.Arg(), targets.Arg(), weights.Arg(), ByRef(&s[0].get()), ByRef(&s[1].get()),
                 lastOverride != nullptr ? *lastOverride : forecasts.Arg()});
}

class FailedCallOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion that fails in SetUp keeps the test body from running, so the tests can use
    // matrix_ without checking it.
    matrix_ = NewMatrix();
    ASSERT_NE(matrix_, nullptr);
  }
  std::shared_ptr<IMatrix> matrix_;
};

TEST_F(FailedCallOutputs, VariablesChangeOnlyWhereTheMethodWrote) {
  const Case cases[] = {
      {"refused: a number for forecast_array",
       [](IMatrix* m, std::vector<Variant>& s) {
         // The number arrives where an array is required, so Invoke refuses with a type mismatch
         // at argument 0, the last one. There is no exception, and scode stays S_OK.
         Variant number = Variant::I4(3);
         VARIANT arg = ByRef(&number.get());
         return Fit(m, s, Column({1, 2, 3, 4}), &arg);
       },
       {Variant::I4(77), Variant::R8(0.5)},
       DISP_E_TYPEMISMATCH,
       S_OK,
       0,
       {"I4 77", "R8 0.5"}},
      {"failed before anything was written: a one-dimensional table",
       [](IMatrix* m, std::vector<Variant>& s) {
         // Neither an empty variable nor the word in the place of avgerror is refused: the call
         // reaches the method, which fails on the table and leaves both as they were.
         return Fit(m, s, Values({1, 2, 3, 4}));
       },
       {Variant(), Text(L"keep")},
       DISP_E_EXCEPTION,
       E_FAIL,
       99,
       {"EMPTY", "BSTR keep"}},
      {"failed on a word in the table: pCount written, avgerror not",
       [](IMatrix* m, std::vector<Variant>& s) {
         // A failed call can still have written something. The count of 5 for 4 observations is
         // stored before the text is met, while avgerror keeps its 0.5.
         return Fit(
             m, s,
             Array::VariantTable({{Variant::R8(1), Text(L"abc"), Variant::R8(3), Variant::R8(4)}}));
       },
       {Variant(), Variant::R8(0.5)},
       DISP_E_EXCEPTION,
       E_FAIL,
       99,
       {"I4 5", "R8 0.5"}},
      {"a singular fit writes a ratio of 0.0 over a word",
       [](IMatrix* m, std::vector<Variant>& s) {
         // A constant column is a multiple of the intercept, so the fit is singular, yet the call
         // returns S_OK. Both variables take the method's types: I2 9 becomes I4 5 and the word
         // becomes R8 0.
         return Fit(m, s, Column({2, 2, 2, 2}));
       },
       {Variant::I2(9), Text(L"abc")},
       S_OK,
       S_OK,
       99,
       {"I4 5", "R8 0"}},
      {"a forecast short of weights leaves forecast alone",
       [](IMatrix* m, std::vector<Variant>& s) {
         ArrayVariable x(Values({3})), w(Values({1}));
         return Invoke(m, kMatrixForecast,
                       {x.Arg(), ByRef(&s[0].get()), w.Arg(), ByRef(&s[1].get())});
       },
       {Variant::I2(1), Variant::R8(3.5)},
       DISP_E_EXCEPTION,
       E_FAIL,
       99,
       {"I2 1", "R8 3.5"}},
      {"a forecast that succeeds writes forecast",
       [](IMatrix* m, std::vector<Variant>& s) {
         // The intercept comes first among the weights: 1 + 2 * 3 = 7. The cols variable keeps its
         // I2 type because it is not written.
         ArrayVariable x(Values({3})), w(Values({1, 2}));
         return Invoke(m, kMatrixForecast,
                       {x.Arg(), ByRef(&s[0].get()), w.Arg(), ByRef(&s[1].get())});
       },
       {Variant::I2(1), Variant()},
       S_OK,
       S_OK,
       99,
       {"I2 1", "R8 7"}},
      {"a search refused by shape writes rMax only",
       [](IMatrix* m, std::vector<Variant>& s) {
         // The one-dimensional input is refused with S_OK and -1 in rMax, which turns from I2 to
         // R8. The count and checkpc keep both type and value.
         ArrayVariable in(Values({1, 2})), t(Values({1, 2})), w(Values({0, 0})), f(Values({0, 0})),
             c(Values({0}));
         return Invoke(m, kCreateForecastMatrix,
                       {in.Arg(), t.Arg(), w.Arg(), ByRef(&s[0].get()), ByRef(&s[1].get()), f.Arg(),
                        c.Arg(), ByRef(&s[2].get())});
       },
       {Variant::I2(1), Variant::I2(0), Variant::R8(0.75)},
       S_OK,
       S_OK,
       99,
       {"I2 1", "R8 -1", "R8 0.75"}},
      {"refused: forecast_array left out of a sweep",
       [](IMatrix* m, std::vector<Variant>& s) {
         ArrayVariable in(Column({1, 2})), t(Values({1, 2})), w(Values({0, 0, 0, 0, 0}));
         // Held in a local because missing.get() is copied flat into the argument list. The
         // omitted argument is the last one, hence argErr 0.
         Variant missing = Missing();
         return Invoke(
             m, kComputeMatrixEx,
             {in.Arg(), t.Arg(), w.Arg(), ByRef(&s[0].get()), ByRef(&s[1].get()), missing.get()});
       },
       {Variant::I4(3), Variant::R8(0.25)},
       DISP_E_PARAMNOTOPTIONAL,
       S_OK,
       0,
       {"I4 3", "R8 0.25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each call writes into its own copy, as the table of cases is const.
    std::vector<Variant> scalars = c.scalars;
    const Result r = c.call(matrix_.get(), scalars);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.scode, c.scode);
    EXPECT_EQ(r.argErr, c.argErr);
    std::vector<std::string> after;
    // The text includes the type, so a variable that keeps its value but changes from I2 to I4
    // counts as changed.
    for (const Variant& v : scalars) after.push_back(Held(v.get()));
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
}  // namespace tarnix_test
