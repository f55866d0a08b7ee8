// Error objects of the computing methods: every failing call, through the method functions,
// the IMatrix table of an object made by the built Tarnix.dll and its IDispatch, comes
// with a description that names the method and the argument; a call that succeeds leaves
// no error object behind; each thread keeps its own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ocidl.h>

#include "Tarnix_h.h"
#include "method_table.h"
#include "safe_arrays.h"

namespace tarnix_test {
namespace {

// The calling thread's error object, taken (GetErrorInfo clears it).
struct ErrorObject {
  // Stays false when the thread has no error object, which tells that case apart from an object
  // whose source and description are empty.
  bool present = false;
  GUID guid = GUID_NULL;
  std::wstring source, description;
};

// Copies the error object into plain C++ values and releases the COM pieces, so a result can
// outlive its thread, as the thread test needs.
ErrorObject TakeErrorObject() {
  ErrorObject taken;
  IErrorInfo* info = nullptr;
  // GetErrorInfo answers S_FALSE, a success code, when there is nothing to take, so the comparison
  // is with S_OK and not through SUCCEEDED.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return taken;
  taken.present = true;
  BSTR text = nullptr;
  info->GetGUID(&taken.guid);
  // The BSTR belongs to the caller once returned. A null BSTR stands for an empty string and must
  // not reach the wstring assignment, while SysFreeString accepts it.
  if (SUCCEEDED(info->GetSource(&text)) && text != nullptr) taken.source = text;
  SysFreeString(text);
  // Reset after the free, so that a failing GetDescription leaves a null to free below and not the
  // source string a second time.
  text = nullptr;
  if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr) taken.description = text;
  SysFreeString(text);
  info->Release();
  return taken;
}

// Leaves an error object of someone else's on the thread.
void SetForeignErrorObject() {
  ICreateErrorInfo* create = nullptr;
  // ASSERT_EQ returns from the enclosing function on failure, which is why this helper returns
  // void. The calling test carries on after such a return.
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetSource(const_cast<LPOLESTR>(L"Someone.Else"));
  create->SetDescription(const_cast<LPOLESTR>(L"an earlier failure"));
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  // SetErrorInfo takes a reference of its own, so both local pointers are released below and the
  // thread alone keeps the object alive.
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  info->Release();
  create->Release();
}

// Turns each wchar_t into one char, which is exact for ASCII, the range the expected texts here
// keep to.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Checks what a failed call left for its caller to read: through the table (and the method
// functions) the thread's error object, through IDispatch the EXCEPINFO it was moved into.
void ExpectReport(Route route, HRESULT result, HRESULT expected, const std::wstring& description) {
  // On every route the result must be the method's own code. On the dispatch route the same value
  // is expected again in the scode, so the method table has to return that code and not
  // DISP_E_EXCEPTION.
  EXPECT_EQ(result, expected);
  if (route == Route::kDispatch) {
    const DispatchException e = TakeDispatchException();
    EXPECT_EQ(e.scode, expected);
    // An EXCEPINFO carries its error in either wCode or scode, and the unused one must be zero.
    EXPECT_EQ(e.wCode, 0);
    EXPECT_EQ(Narrow(e.source), "Tarnix.Matrix");
    EXPECT_EQ(Narrow(e.description), Narrow(description));
    return;
  }
  const ErrorObject error = TakeErrorObject();
  // Stops here when there is no object, because the checks below would only compare empty defaults
  // and add three more messages.
  ASSERT_TRUE(error.present) << "no error object";
  EXPECT_TRUE(IsEqualGUID(error.guid, IID_IMatrix));
  EXPECT_EQ(Narrow(error.source), "Tarnix.Matrix");
  EXPECT_EQ(Narrow(error.description), Narrow(description));
}

// The worked problem: one input column of 4 observations, which calls for 4 targets, 2 weights
// (the intercept and one per column) and 4 forecasts. A case can swap in one bad array and leave
// the others fitting.
Array Worked() { return Array::DoubleTable({{1, 2, 3, 4}}); }
Array Targets() { return Array::Doubles({2, 4, 5, 8}); }
Array Weights() { return Array::Doubles({-1, -1}); }
Array Forecasts() { return Array::Doubles({-1, -1, -1, -1}); }

// The arrays are taken by value, so temporaries from a case live until the method has returned.
// Default arguments are built afresh for each call, so what one fit writes into its weights or
// forecasts never reaches the next. The count and ratio are dropped; a test that needs them calls
// through the method table itself.
HRESULT Compute(const MethodTable& m, Array input, Array targets = Targets(),
                Array weights = Weights(), Array forecasts = Forecasts()) {
  int count = -1;
  double ratio = -1;
  return m.computeMatrix(input.slot(), targets.slot(), weights.slot(), &count, &ratio,
                         forecasts.slot());
}

// The method takes cols by address, and the by-value parameter gives it a variable of its own to
// point at.
HRESULT Forecast(const MethodTable& m, Array input, int cols, Array weights) {
  double forecast = -1;
  return m.matrixForecast(input.slot(), &cols, weights.slot(), &forecast);
}

// One row of the failure table. The call runs against whichever route's methods it is handed, so
// the same code and the same full text are expected from every route the row is run on.
struct FailingCall {
  const char* what;
  std::function<HRESULT(const MethodTable&)> call;
  HRESULT expected;
  const wchar_t* description;
  bool throughDispatch;  // false: a null pointer, which no IDispatch caller can pass
};

// Built once and shared by the three routes. The lambdas create their arrays when they run, not
// when the table is built, so a row can be run again without seeing what an earlier run wrote.
const std::vector<FailingCall>& FailingCalls() {
  static const std::vector<FailingCall> calls = {
      {"one-dimensional table",
       [](const MethodTable& m) {
         return Compute(m, Array::Doubles({1, 2, 3, 4}));
       },
       E_FAIL,
       L"ComputeMatrix: pInput must be a two-dimensional array (input columns, observations); "
       L"it has 1 dimension.",
       true},
      {"no table", [](const MethodTable& m) { return Compute(m, Array()); }, E_FAIL,
       L"ComputeMatrix: pInput holds no array; the call needs a two-dimensional array (input "
       L"columns, observations).",
       true},
      {"table of strings",
       [](const MethodTable& m) { return Compute(m, Array::Table(VT_BSTR, 1, 4)); }, E_FAIL,
       L"ComputeMatrix: pInput holds strings; the call needs numbers.", true},
      {"letters in a table with lower bounds 1",
       [](const MethodTable& m) {
         // Cells are listed column by column and both lower bounds are 1. The text sits in the
         // first column at the second observation, so the message must name it (1, 2), by the
         // caller's own indices; counting from zero would give (0, 1).
         Array input = Array::VariantTable({{Variant::R8(1), Variant::Str(L"abc"), Variant::R8(3)},
                                            {Variant::R8(2), Variant::R8(5), Variant::R8(1)}},
                                           1, 1);
         // Two columns and three observations need 3 targets, 3 weights and 3 forecasts, so the
         // bad cell is the one thing left to complain about.
         return Compute(m, std::move(input), Array::Doubles({1, 2, 3}), Array::Doubles({0, 0, 0}),
                        Array::Doubles({0, 0, 0}));
       },
       E_FAIL, L"ComputeMatrix: pInput(1, 2) is \"abc\", which is not a number.", true},
      {"Null in the table",
       [](const MethodTable& m) {
         // With the default lower bounds of 0, Null in the second column at the first observation
         // is element (1, 0). The other arrays are sized for two columns and two observations.
         Array input = Array::VariantTable(
             {{Variant::R8(1), Variant::R8(2)}, {Variant::Null(), Variant::R8(5)}});
         return Compute(m, std::move(input), Array::Doubles({1, 2}), Array::Doubles({0, 0, 0}),
                        Array::Doubles({0, 0}));
       },
       E_FAIL, L"ComputeMatrix: pInput(1, 0) is Null, which is not a number.", true},
      {"short targets",
       [](const MethodTable& m) {
         // Three targets against the 4 observations of the worked table.
         return Compute(m, Worked(), Array::Doubles({2, 4, 5}));
       },
       E_FAIL, L"ComputeMatrix: pTargets holds 3 values; the fit of 4 observations needs 4.", true},
      {"short weights",
       [](const MethodTable& m) { return Compute(m, Worked(), Targets(), Array::Doubles({0})); },
       E_FAIL,
       L"ComputeMatrix: pWgts holds 1 value; the fit of 1 input column needs 2 (the intercept "
       L"and one weight per column).",
       true},
      {"two-dimensional forecasts",
       [](const MethodTable& m) {
         // The table holds four cells, as many as there are observations, so the total number of
         // elements gives no ground for refusal and the number of dimensions must.
         return Compute(m, Worked(), Targets(), Weights(), Array::DoubleTable({{0, 0}, {0, 0}}));
       },
       E_FAIL,
       L"ComputeMatrix: forecast_array must be a one-dimensional array; it has 2 dimensions.",
       true},
      {"a word among the targets, lower bound 5",
       [](const MethodTable& m) {
         // The word is the third element, so with a lower bound of 5 its index is 5 + 2 = 7.
         Array targets = Array::Variants(
             {Variant::R8(2), Variant::R8(4), Variant::Str(L"x"), Variant::R8(8)}, 5);
         return Compute(m, Worked(), std::move(targets));
       },
       E_FAIL, L"ComputeMatrix: pTargets(7) is \"x\", which is not a number.", true},
      {"a long text among the targets is shortened",
       [](const MethodTable& m) {
         // The expected description keeps the first 37 characters of the text and adds three dots,
         // 40 in all. The index is 2 because the lower bound is 0 here.
         Array targets = Array::Variants(
             {Variant::R8(2), Variant::R8(4),
              Variant::Str(L"forty-nine characters of text that is not a number"),
              Variant::R8(8)});
         return Compute(m, Worked(), std::move(targets));
       },
       E_FAIL,
       L"ComputeMatrix: pTargets(2) is \"forty-nine characters of text that is...\", which is "
       L"not a number.",
       true},
      {"targets of 32-bit integers",
       [](const MethodTable& m) { return Compute(m, Worked(), Array(VT_I4, 4)); }, E_FAIL,
       L"ComputeMatrix: pTargets holds 32-bit integers; the call needs doubles or VARIANTs.", true},
      {"null pCount",
       [](const MethodTable& m) {
         // Goes to the method table directly, since Compute passes the addresses of its own locals
         // and could not hand in a null. A null pointer is reported as E_POINTER, where the bad
         // arrays in this table give E_FAIL.
         Array input = Worked(), targets = Targets(), weights = Weights(), forecasts = Forecasts();
         double ratio = 0;
         return m.computeMatrix(input.slot(), targets.slot(), weights.slot(), nullptr, &ratio,
                                forecasts.slot());
       },
       E_POINTER,
       L"ComputeMatrix: pCount is a null pointer; the call needs an integer for the row count.",
       false},
      {"forecast weights short of cols",
       [](const MethodTable& m) {
         // One column needs the intercept and one weight, 1 + 1 = 2, and a single weight is given.
         return Forecast(m, Array::Doubles({3}), 1, Array::Doubles({1}));
       },
       E_FAIL, L"MatrixForecast: pWgts holds 1 value; cols = 1 needs 2.", true},
      {"forecast input short of cols",
       [](const MethodTable& m) {
         // Four weights are right for cols = 3, so the input, with 2 values instead of 3, is the
         // argument to be named.
         return Forecast(m, Array::Doubles({3, 4}), 3, Array::Doubles({1, 1, 1, 1}));
       },
       E_FAIL, L"MatrixForecast: pInput holds 2 values; cols = 3 needs 3.", true},
      {"a word among the weights",
       [](const MethodTable& m) {
         // The text is the second weight, index 1 counted from the default lower bound of 0.
         return Forecast(m, Array::Doubles({3}), 1,
                         Array::Variants({Variant::R8(1), Variant::Str(L"abc")}));
       },
       E_FAIL, L"MatrixForecast: pWgts(1) is \"abc\", which is not a number.", true},
      {"no weights",
       [](const MethodTable& m) { return Forecast(m, Array::Doubles({3}), 1, Array()); }, E_FAIL,
       L"MatrixForecast: pWgts holds no array; the call needs an array of doubles or VARIANTs.",
       true},
      {"null forecast",
       [](const MethodTable& m) {
         Array input = Array::Doubles({3}), weights = Array::Doubles({1, 2});
         int cols = 1;
         return m.matrixForecast(input.slot(), &cols, weights.slot(), nullptr);
       },
       E_POINTER,
       L"MatrixForecast: forecast is a null pointer; the call needs a double for the forecast.",
       false},
      {"null r2",
       [](const MethodTable& m) {
         Array input = Worked(), targets = Targets(), weights = Weights(), forecasts = Forecasts();
         int count = 0;
         return m.computeMatrixEx(input.slot(), targets.slot(), weights.slot(), &count, nullptr,
                                  forecasts.slot());
       },
       E_POINTER,
       L"ComputeMatrixEx: r2 is a null pointer; the call needs a double for the best fit ratio "
       L"or the error code.",
       false},
      {"null checkpc",
       [](const MethodTable& m) {
         // All other arguments are usable, including room for the one column number that count = 1
         // asks for, so the null checkpc is the single fault.
         Array input = Worked(), targets = Targets(), weights = Weights(), forecasts = Forecasts(),
               columns(VT_VARIANT, 1);
         int count = 1;
         double rMax = 0;
         return m.createForecastMatrix(input.slot(), targets.slot(), weights.slot(), &count, &rMax,
                                       forecasts.slot(), columns.slot(), nullptr);
       },
       E_POINTER,
       L"CreateForecastMatrix: checkpc is a null pointer; the call needs the share of "
       L"observations to fit on.",
       false},
  };
  return calls;
}

class ErrorObjects : public ::testing::TestWithParam<Route> {
 protected:
  // Both kinds of report outlast the test that caused them. Emptying them here keeps a test from
  // reading what an earlier one left behind.
  void SetUp() override {
    methods_ = MethodsFor(GetParam());
    TakeErrorObject();
    TakeDispatchException();
  }
  MethodTable methods_;
};

// Planting a foreign error object before each call exposes a method that fails without setting its
// own: the source would then read Someone.Else. On the dispatch route the planted object must not
// end up in the EXCEPINFO either.
TEST_P(ErrorObjects, EveryFailingCallSaysWhichArgumentAndWhy) {
  for (const FailingCall& c : FailingCalls()) {
    if (GetParam() == Route::kDispatch && !c.throughDispatch) continue;
    SCOPED_TRACE(c.what);
    SetForeignErrorObject();  // replaced, never passed on
    ExpectReport(GetParam(), c.call(methods_), c.expected, c.description);
  }
}

TEST_P(ErrorObjects, ALockedVectorGivesTheLocksCode) {
  Array input = Worked(), targets = Targets(), weights = Weights(), forecasts = Forecasts();
  HRESULT refusal = S_OK;
  // Locks the array until a further lock is refused and keeps that refusal's code. The method's
  // own attempt to lock pWgts must then fail with the same code, so the expected value is measured
  // here and not written down.
  const ULONG taken = LockToLimit(weights.get(), &refusal);
  ASSERT_TRUE(FAILED(refusal));
  int count = -1;
  double ratio = -1;
  const HRESULT hr = methods_.computeMatrix(input.slot(), targets.slot(), weights.slot(), &count,
                                            &ratio, forecasts.slot());
  // The locks are given back before the array goes out of scope, because a safe array that is
  // still locked cannot be destroyed.
  ReleaseLocks(weights.get(), taken);
  wchar_t code[16];
  // HRESULT is signed, so it is cast for %lX. A failure code gives 0x and eight digits, E_FAIL for
  // example 0x80004005; with the terminator that is 11 of the 16 characters.
  std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(refusal));
  ExpectReport(GetParam(), hr, refusal,
               std::wstring(L"ComputeMatrix: pWgts cannot be locked (") + code +
                   L"); the array is locked too many times or is not a valid safe array.");
}

// The object's interface methods clear the thread's error object; the method functions
// under them only set one on failure, so this holds for the object's two routes.
using ObjectErrorObjects = ErrorObjects;

TEST_P(ObjectErrorObjects, ASuccessfulCallLeavesNoErrorObject) {
  // Every call here succeeds (the searches report their codes in rMax and r2).
  const std::pair<const char*, std::function<HRESULT()>> successes[] = {
      {"a fit", [&] { return Compute(methods_, Worked()); }},
      {"a forecast",
       [&] {
         return Forecast(methods_, Array::Doubles({3}), 1, Array::Doubles({1, 2}));
       }},
      {"a search refused with -1 in rMax",
       [&] {
         // The one-dimensional table makes the search refuse, yet the HRESULT stays S_OK and the
         // refusal is told through rMax. Such a call counts as a success and must leave no error
         // object.
         Array input = Array::Doubles({1, 2}), targets = Targets(), weights = Weights(),
               forecasts = Forecasts(), columns(VT_VARIANT, 1);
         int count = 1;
         double rMax = 0, checkpc = 1;
         const HRESULT hr =
             methods_.createForecastMatrix(input.slot(), targets.slot(), weights.slot(), &count,
                                           &rMax, forecasts.slot(), columns.slot(), &checkpc);
         // Proves that the refusal was really reached; rMax went in as 0, so the -1 was written by
         // the call.
         EXPECT_EQ(rMax, -1.0);
         return hr;
       }},
      {"a sweep refused with -3 in r2",
       [&] {
         // The 1 by 1 table in place of a vector of weights is what the sweep refuses, again with
         // S_OK as its result.
         Array input = Worked(), targets = Targets(), weights = Array::DoubleTable({{0}}),
               forecasts = Forecasts();
         int count = 0;
         double r2 = 0;
         const HRESULT hr = methods_.computeMatrixEx(input.slot(), targets.slot(), weights.slot(),
                                                     &count, &r2, forecasts.slot());
         EXPECT_EQ(r2, -3.0);
         return hr;
       }},
  };
  for (const auto& success : successes) {
    SCOPED_TRACE(success.first);
    // The one-dimensional table makes this call fail, so there is an earlier error for the
    // successful call to clear.
    ASSERT_NE(Compute(methods_, Array::Doubles({1})), S_OK);  // leaves an error object
    if (GetParam() == Route::kDispatch) {
      TakeDispatchException();
      SetForeignErrorObject();  // Invoke moved the method's into the EXCEPINFO
    }
    EXPECT_EQ(success.second(), S_OK);
    // A method that merely set no error of its own would leave the earlier object in place and
    // fail this check.
    EXPECT_FALSE(TakeErrorObject().present);
  }
}

// Every test of the suite runs once per route. RouteName supplies the last part of the test's
// name, which GoogleTest wants unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Routes, ErrorObjects,
                         ::testing::Values(Route::kDirect, Route::kTable, Route::kDispatch),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return RouteName(info.param);
                         });

// GoogleTest goes by the suite's name, so the alias can have its own list of routes although the
// fixture class is the same.
INSTANTIATE_TEST_SUITE_P(Routes, ObjectErrorObjects,
                         ::testing::Values(Route::kTable, Route::kDispatch),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return RouteName(info.param);
                         });

TEST(ErrorObjectSupport, TheObjectAnswersForIMatrixAndIDispatchOnly) {
  std::shared_ptr<IMatrix> matrix = NewMatrix();
  ASSERT_NE(matrix, nullptr);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(matrix->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
            S_OK);
  // S_FALSE means no but is a success code, so the answers are compared exactly and not through
  // SUCCEEDED. IUnknown is answered with S_FALSE too, although the two supported interfaces derive
  // from it.
  const std::pair<const IID*, HRESULT> cases[] = {
      {&IID_IMatrix, S_OK},
      {&IID_IDispatch, S_OK},
      {&IID_IUnknown, S_FALSE},
      {&IID_IConnectionPointContainer, S_FALSE},
      {&IID_ISupportErrorInfo, S_FALSE},
      {&DIID__IMatrixEvents, S_FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(support->InterfaceSupportsErrorInfo(*c.first), c.second);
  support->Release();
}

// Threads calling one object at once each find the error object of their own call.
TEST(ErrorObjectThreads, EachThreadKeepsItsOwnErrorObject) {
  std::shared_ptr<IMatrix> matrix = NewMatrix();
  ASSERT_NE(matrix, nullptr);
  constexpr int kThreads = 6;  // the last one's call succeeds
  std::mutex mutex;
  std::condition_variable allCalled;
  int called = 0;
  // Both vectors get their full size before a thread starts. Each thread then writes its own
  // element and nothing is reallocated, so these writes need no lock.
  std::vector<ErrorObject> seen(kThreads);
  std::vector<HRESULT> results(kThreads, E_UNEXPECTED);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread enters the multithreaded apartment for itself and uses the pointer made on the
      // test's thread as it is, without marshalling.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      {
        // Thread t hands in t + 1 targets for a fit of 8 observations; the last thread 8.
        const int given = t + 1 < kThreads ? t + 1 : 8;
        Array input = Array::DoubleTable({{1, 2, 3, 4, 5, 6, 7, 9}});
        Array targets = Array::Doubles(std::vector<double>(given, 1.0));
        Array weights = Array::Doubles({0, 0}), forecasts = Array::Doubles(std::vector<double>(8));
        int count = 0;
        double ratio = 0;
        results[t] = matrix->ComputeMatrix(input.slot(), targets.slot(), weights.slot(), &count,
                                           &ratio, forecasts.slot());
        // Nobody reads before everybody has called.
        std::unique_lock<std::mutex> lock(mutex);
        // The count changes under the mutex, and the last thread to arrive wakes the others. The
        // predicate lets that thread pass without waiting and sends a spurious wakeup back to
        // sleep.
        if (++called == kThreads) allCalled.notify_all();
        allCalled.wait(lock, [&] { return called == kThreads; });
      }
      // By now all six calls are over. If the object kept one error for all threads, they would
      // find each other's text here. It is read before CoUninitialize, while COM is still up on
      // this thread.
      seen[t] = TakeErrorObject();
      CoUninitialize();
    });
  }
  // The joins make every write to seen and results visible here, so the checks below need no
  // mutex.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t + 1 < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(results[t], E_FAIL);
    ASSERT_TRUE(seen[t].present);
    // Thread 0 must read \"1 value\" and thread 1 \"2 values\", so the number ties the text to the
    // thread's own call.
    EXPECT_EQ(Narrow(seen[t].description),
              "ComputeMatrix: pTargets holds " + std::to_string(t + 1) +
                  (t == 0 ? " value" : " values") + "; the fit of 8 observations needs 8.");
  }
  EXPECT_EQ(results[kThreads - 1], S_OK);
  // The successful thread must not see the failures that the five others had at the same time.
  EXPECT_FALSE(seen[kThreads - 1].present);
}

}  // namespace
}  // namespace tarnix_test
