// Calls back into the object from inside its own computing call: an array element that is
// an object is converted through the object's IDispatch::Invoke, which may call the Matrix
// object again on the same thread (the object's lock lets its own thread in). Such a
// nested call of ComputeMatrix, ComputeMatrixEx or CreateForecastMatrix on the same object
// is refused (E_ILLEGAL_METHOD_CALL with an error object, nothing written) and the running
// call goes on as if the element had held its number; nested calls on other objects, and
// MatrixForecast, which shares nothing, run as they run alone. A cell object that reshapes
// an output vector meanwhile finds the call taking that vector as it then stands.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callback_dispatch.h"
#include "method_table.h"
#include "safe_arrays.h"
#include "search_call.h"

namespace tarnix_test {
namespace {

constexpr HRESULT kRefused = static_cast<HRESULT>(0x8000000EL);  // E_ILLEGAL_METHOD_CALL

// What the running call is: a method, and where in its arrays the object sits.
struct Outer {
  const char* name;
  std::function<SearchCall()> make;
  Role role;                 // the array that holds the object
  ULONG first, second;       // its position (second unused for a vector)
  std::function<CallResult(const MethodTable&, SearchCall&)> run;
};

CallResult RunComputeMatrix(const MethodTable& methods, SearchCall& call) {
  int count = call.count;
  double ratio = call.value;
  const HRESULT hr = methods.computeMatrix(call.Slot(kInput), call.Slot(kTargets), call.Slot(kWeights),
                                           &count, &ratio, call.Slot(kForecasts));
  return ResultOf(call, hr, count, ratio, call.checkpc);
}

SearchCall FitCall() {
  const Data data = Linear(3, 12, {{0, 2.0}, {2, -1.0}}, 0.3, 71);
  SearchCall fit;
  fit.arrays[kInput] = VariantColumns(data.columns);
  fit.arrays[kTargets] = Array::Variants(Numbers(data.targets));
  fit.arrays[kWeights] = Markers(4, Variant::Str(L"old"));
  fit.arrays[kForecasts] = Markers(12, Variant::Str(L"old"));
  return fit;
}

SearchCall SweepCall() {
  const Data data = Linear(8, 6, {{0, 1.5}, {1, -1.0}, {2, 0.5}, {4, 3.0}}, 0.3, 72);
  std::vector<double> targets = data.targets;
  targets.resize(7, 0.0);
  SearchCall sweep;
  sweep.arrays[kInput] = VariantColumns(data.columns);
  sweep.arrays[kTargets] = Array::Variants(Numbers(targets));
  sweep.arrays[kWeights] = Markers(5, Variant::Str(L"old"));
  sweep.arrays[kForecasts] = Markers(6, Variant::Str(L"old"));
  return sweep;
}

std::vector<Outer> Outers() {
  const Data data = Linear(6, 20, {{1, 2.0}, {4, -1.0}}, 0.5, 70);
  return {
      {"CreateForecastMatrix, object in the table", [data] { return ForecastCall(data, 2, 0.0, 0.8); },
       kInput, 4, 7, CallCreateForecastMatrix},
      {"CreateForecastMatrix mode 1, object among the targets", [data] { return ForecastCall(data, 2, 1.0, 1.0); },
       kTargets, 5, 0, CallCreateForecastMatrix},
      {"ComputeMatrix, object in the table", FitCall, kInput, 1, 3, RunComputeMatrix},
      {"ComputeMatrixEx, object in the table", SweepCall, kInput, 2, 1, CallComputeMatrixEx},
  };
}

// The value in the cell where the object goes, read from the plain call's arrays.
double CellValue(const SearchCall& call, const Outer& o) {
  const Array& a = call[o.role];
  const ULONG first = a.get()->rgsabound[a.get()->cDims - 1].cElements;
  const ULONG position = o.role == kInput ? o.second * first + o.first : o.first;
  return a.Values()[position];
}

void PutObject(SearchCall& call, const Outer& o, CallbackDispatch& object) {
  const Variant held = Variant::Adopt(object.Held());
  if (o.role == kInput) call[o.role].PutVariant(o.first, o.second, held);
  else call[o.role].PutVariant(o.first, held);
}

// A nested call the callback makes, on a table of methods that reaches some object.
struct Nested {
  const char* name;
  std::function<HRESULT(const MethodTable&)> call;
};

std::vector<Nested> NestedCalls() {
  return {
      {"CreateForecastMatrix in mode 3",
       [](const MethodTable& m) {
         const Data data = Linear(4, 10, {{0, 1.0}, {3, 2.0}}, 0.2, 73);
         SearchCall c = ForecastCall(data, 2, 3.0, 1.0);
         return CallCreateForecastMatrix(m, c).hr;
       }},
      {"ComputeMatrix", [](const MethodTable& m) {
         SearchCall c = FitCall();
         return RunComputeMatrix(m, c).hr;
       }},
      {"ComputeMatrixEx", [](const MethodTable& m) {
         SearchCall c = SweepCall();
         return CallComputeMatrixEx(m, c).hr;
       }},
  };
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The outer call's route is the parameter; the nested call goes through the table and
// through IDispatch.
class ReentrantCallTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override { RegisterBuiltDll(); }
  // What the outer call gives with the number in the cell, on a fresh object.
  CallResult Plain(const Outer& o) {
    SearchCall call = o.make();
    RemoveTrace();
    CallResult r = o.run(MethodsFor(GetParam()), call);
    trace_ = TraceExists() ? ReadTrace() : std::string("(no trace)");
    return r;
  }
  std::string trace_;
};

TEST_P(ReentrantCallTest, ANestedComputingCallOnTheSameObjectIsRefusedAndTheRunningOneGoesOn) {
  for (const Outer& o : Outers()) {
    const CallResult want = Plain(o);
    const std::string wantTrace = trace_;
    ASSERT_EQ(want.hr, S_OK) << o.name;
    for (const Nested& n : NestedCalls()) {
      for (Route nestedRoute : {Route::kTable, Route::kDispatch}) {
        const std::string name = std::string(o.name) + "; nested " + n.name + " through " + RouteName(nestedRoute);
        std::shared_ptr<IMatrix> object = NewMatrix();
        const MethodTable outer = MethodsOf(GetParam(), object);
        const MethodTable nested = MethodsOf(nestedRoute, object);
        SearchCall call = o.make();
        std::vector<HRESULT> nestedResults;
        std::vector<std::wstring> descriptions;
        CallbackDispatch cell(CellValue(call, o), [&] {
          nestedResults.push_back(n.call(nested));
          descriptions.push_back(nestedRoute == Route::kDispatch ? TakeDispatchException().description
                                                                 : TakeErrorDescription());
        });
        PutObject(call, o, cell);
        RemoveTrace();
        const CallResult got = o.run(outer, call);
        const std::string gotTrace = TraceExists() ? ReadTrace() : std::string("(no trace)");
        ASSERT_GE(cell.reads(), 1) << name << ": the object was never read";
        for (std::size_t i = 0; i < nestedResults.size(); ++i) {
          EXPECT_EQ(nestedResults[i], kRefused) << name;
          EXPECT_NE(Narrow(descriptions[i]).find(": the object is busy with its own "), std::string::npos)
              << name << ": " << Narrow(descriptions[i]);
        }
        ExpectSameOutputs(got, want, name);
        EXPECT_EQ(gotTrace, wantTrace) << name;
        // The object is whole afterwards: the plain call on it gives what it gives alone.
        SearchCall again = o.make();
        RemoveTrace();
        ExpectSameOutputs(o.run(outer, again), want, name + ", the call after");
      }
    }
  }
}

TEST_P(ReentrantCallTest, NestedCallsOnOtherObjectsAndMatrixForecastRunAsAlone) {
  const Outer o = Outers()[0];
  const CallResult want = Plain(o);
  ASSERT_EQ(want.hr, S_OK);
  const Nested n = NestedCalls()[0];
  // The nested search alone, on an object of its own.
  HRESULT alone = E_UNEXPECTED;
  double aloneRMax = 0.0;
  {
    const Data data = Linear(4, 10, {{0, 1.0}, {3, 2.0}}, 0.2, 73);
    SearchCall c = ForecastCall(data, 2, 3.0, 1.0);
    const CallResult r = CallCreateForecastMatrix(MethodsFor(Route::kTable), c);
    alone = r.hr;
    aloneRMax = r.value;
  }
  ASSERT_EQ(alone, S_OK);
  std::shared_ptr<IMatrix> object = NewMatrix();
  const MethodTable outer = MethodsOf(GetParam(), object);
  const MethodTable other = MethodsOf(Route::kTable, NewMatrix());
  const MethodTable same = MethodsOf(Route::kTable, object);
  SearchCall call = o.make();
  std::vector<double> otherRMax, forecasts;
  std::vector<HRESULT> results;
  CallbackDispatch cell(CellValue(call, o), [&] {
    const Data data = Linear(4, 10, {{0, 1.0}, {3, 2.0}}, 0.2, 73);
    SearchCall c = ForecastCall(data, 2, 3.0, 1.0);
    const CallResult r = CallCreateForecastMatrix(other, c);
    results.push_back(r.hr);
    otherRMax.push_back(r.value);
    // MatrixForecast on the same object: 1 + 2 × 3 = 7.
    Array x = Array::Doubles({3.0});
    Array w = Array::Doubles({1.0, 2.0});
    int cols = 1;
    double forecast = 0.0;
    results.push_back(same.matrixForecast(x.slot(), &cols, w.slot(), &forecast));
    forecasts.push_back(forecast);
  });
  PutObject(call, o, cell);
  const CallResult got = o.run(outer, call);
  ASSERT_GE(cell.reads(), 1);
  for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
  for (double v : otherRMax) EXPECT_EQ(Bits(v), Bits(aloneRMax));
  for (double f : forecasts) EXPECT_EQ(f, 7.0);
  ExpectSameOutputs(got, want, "nested calls on another object and MatrixForecast");
}

// A cell object whose read shrinks an output vector that the call does not hold locked, as
// a script's ReDim Preserve would (the descriptor's element count goes down to 2; its data
// stays, so that a write past the new end would land on the markers rather than fault).
// Every array the call takes after that read must be taken as it then stands: a search
// stores its forecasts element by element and drops those past the end; ComputeMatrix
// describes its vectors once the table is read and refuses a forecast array now too short.
// Should the vector be locked at the read (the platform then refuses the ReDim), nothing
// shrinks and the call gives what it gives alone.
TEST(ReshapedArrays, AnOutputShrunkWhileACellIsReadIsTakenAsItThenStands) {
  RegisterBuiltDll();
  struct Case {
    const char* name;
    Outer outer;
    bool refused;  // the call refuses the short vector (E_FAIL) rather than dropping stores
  };
  const std::vector<Outer> outers = Outers();
  const std::vector<Case> cases = {{"CreateForecastMatrix", outers[0], false},
                                   {"ComputeMatrix", outers[2], true},
                                   {"ComputeMatrixEx", outers[3], false}};
  constexpr ULONG kKept = 2;
  const MethodTable methods = MethodsFor(Route::kTable);
  for (const Case& c : cases) {
    SearchCall plainCall = c.outer.make();
    const CallResult plain = c.outer.run(methods, plainCall);
    ASSERT_EQ(plain.hr, S_OK) << c.name;
    const std::vector<std::string>& plainForecasts = plain.cells[kForecasts];
    ASSERT_GT(plainForecasts.size(), kKept) << c.name;
    // The plain call writes past the kept elements, so markers left there say something.
    ASSERT_NE(plainForecasts.back(), "BSTR old") << c.name;

    SearchCall call = c.outer.make();
    SAFEARRAY* forecasts = call[kForecasts].get();
    const ULONG count = forecasts->rgsabound[0].cElements;
    bool shrunk = false;
    CallbackDispatch cell(CellValue(call, c.outer), [&] {
      if (forecasts->cLocks == 0) {
        forecasts->rgsabound[0].cElements = kKept;
        shrunk = true;
      }
    });
    PutObject(call, c.outer, cell);
    const CallResult got = c.outer.run(methods, call);
    const std::wstring description = got.hr == S_OK ? L"" : TakeErrorDescription();
    forecasts->rgsabound[0].cElements = count;  // whole again, to be read and destroyed
    ASSERT_GE(cell.reads(), 1) << c.name;
    if (!shrunk) {
      ExpectSameOutputs(got, plain, c.name);
      continue;
    }
    const std::vector<std::string> cells = call[kForecasts].Cells();
    for (ULONG i = kKept; i < count; ++i) {
      EXPECT_EQ(cells[i], "BSTR old") << c.name << ": forecast " << i << " written past the end";
    }
    if (c.refused) {
      EXPECT_EQ(got.hr, E_FAIL) << c.name;
      EXPECT_NE(Narrow(description).find("forecast_array holds 2 values"), std::string::npos)
          << c.name << ": " << Narrow(description);
      for (const std::string& v : cells) EXPECT_EQ(v, "BSTR old") << c.name;
    } else {
      EXPECT_EQ(got.hr, S_OK) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, ReentrantCallTest, ::testing::Values(Route::kTable, Route::kDispatch),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
}  // namespace tarnix_test
