// ComputeMatrix with real safe arrays: results, trace, every kind of array a caller can
// pass, and every failure with exactly what it leaves written.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "component/module_state.h"
#include "counting_dispatch.h"
#include "engine_reference.h"
#include "method_table.h"
#include "safe_arrays.h"

namespace tarnix_test {
namespace {

constexpr int kUnsetCount = -12345;
constexpr double kUnsetRatio = -777.0;

struct Outcome {
  HRESULT hr;
  int count;
  double avgerror;
};

// One call's arrays.
struct Problem {
  Array input, targets, weights, forecasts;
};

// The worked example: one column 1, 2, 3, 4, targets 2, 4, 5, 8, as doubles; the outputs
// hold −1 so that a write shows.
Problem WorkedDoubles() {
  return {Array::DoubleTable({{1, 2, 3, 4}}), Array::Doubles({2, 4, 5, 8}),
          Array::Doubles({-1, -1}), Array::Doubles({-1, -1, -1, -1})};
}

std::vector<Variant> Numbers(const std::vector<double>& values) {
  std::vector<Variant> out;
  for (double v : values) out.push_back(Variant::R8(v));
  return out;
}

class ComputeMatrixTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override { RemoveTrace(); }

  Outcome Compute(SAFEARRAY** input, SAFEARRAY** targets, SAFEARRAY** weights,
                  SAFEARRAY** forecasts) {
    Outcome out{E_UNEXPECTED, kUnsetCount, kUnsetRatio};
    tarnix::ModuleState* before = tarnix::CurrentModuleState();
    out.hr = methods_.computeMatrix(input, targets, weights, &out.count, &out.avgerror, forecasts);
    EXPECT_EQ(tarnix::CurrentModuleState(), before) << "module state not restored";
    return out;
  }
  Outcome Compute(Problem& p) {
    return Compute(p.input.slot(), p.targets.slot(), p.weights.slot(), p.forecasts.slot());
  }

  MethodTable methods_ = MethodsFor(GetParam());
};

TEST_P(ComputeMatrixTest, WorkedExampleWritesWeightsForecastsRatioAndTrace) {
  WriteTrace(std::string(4000, 'x'));  // an older, longer trace is replaced whole
  Problem p = WorkedDoubles();
  const Outcome r = Compute(p);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(p.weights.Values(), (std::vector<double>{0.0, 1.9000000000000004}));
  const std::vector<double> f = p.forecasts.Values();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_DOUBLE_EQ(f[0], 1.9);
  EXPECT_DOUBLE_EQ(f[1], 3.8);
  EXPECT_DOUBLE_EQ(f[2], 5.7);
  EXPECT_DOUBLE_EQ(f[3], 7.6);
  EXPECT_NEAR(r.avgerror, 18.05 / 18.75, 1e-12);
  EXPECT_EQ(ReadTrace(), kWorkedTrace);
}

// The same worked example in every form a caller may hand it in: the results and the
// trace must be those of the plain arrays of doubles, to the bit.
TEST_P(ComputeMatrixTest, EveryArrayFormGivesTheSameFit) {
  Problem reference = WorkedDoubles();
  ASSERT_EQ(Compute(reference).hr, S_OK);
  const std::vector<double> weights = reference.weights.Values();
  const std::vector<double> forecasts = reference.forecasts.Values();
  const std::string trace = ReadTrace();
  ASSERT_EQ(trace, kWorkedTrace);

  struct Form {
    const char* name;
    std::function<Problem()> make;
  };
  auto outputs = [](Problem p, LONG lower, bool variants) {
    if (variants) {
      p.weights = Array::Variants({Variant::Empty(), Variant::Str(L"old")}, lower);
      p.forecasts = Array::Variants(std::vector<Variant>(4), lower);
    } else {
      p.weights = Array::Doubles({-1, -1}, lower);
      p.forecasts = Array::Doubles({-1, -1, -1, -1}, lower);
    }
    return p;
  };
  const std::vector<Form> forms = {
      {"a script's fixed array: VARIANTs holding 16-bit integers",
       [&] {
         Problem p;
         p.input = Array::VariantTable(
             {{Variant::I2(1), Variant::I2(2), Variant::I2(3), Variant::I2(4)}});
         p.targets = Array::Variants({Variant::I2(2), Variant::I4(4), Variant::I2(5), Variant::I4(8)});
         return outputs(std::move(p), 0, true);
       }},
      {"numeric strings",
       [&] {
         Problem p;
         p.input = Array::VariantTable(
             {{Variant::Str(L"1"), Variant::Str(L"2.0"), Variant::Str(L" 3 "), Variant::Str(L"4e0")}});
         p.targets = Array::Variants({Variant::Str(L"2"), Variant::Str(L"4"), Variant::Str(L"5.00"),
                                      Variant::Str(L"8")});
         return outputs(std::move(p), 0, true);
       }},
      {"an object whose default value is the number",
       [&] {
         Problem p;
         static CountingDispatch three(3.0);
         VARIANT raw;
         VariantInit(&raw);
         V_VT(&raw) = VT_DISPATCH;
         V_DISPATCH(&raw) = &three;
         three.AddRef();
         p.input = Array::VariantTable(
             {{Variant::R8(1), Variant::I4(2), Variant::Adopt(raw), Variant::I4(4)}});
         p.targets = Array::Variants(Numbers({2, 4, 5, 8}));
         return outputs(std::move(p), 0, false);
       }},
      {"a table of 32-bit integers",
       [&] {
         Problem p;
         p.input = Array::Table(VT_I4, 1, 4);
         for (int i = 0; i < 4; ++i) static_cast<int*>(p.input.get()->pvData)[i] = i + 1;
         p.targets = Array::Doubles({2, 4, 5, 8});
         return outputs(std::move(p), 0, false);
       }},
      {"a table of single-precision floats",
       [&] {
         Problem p;
         p.input = Array::Table(VT_R4, 1, 4);
         for (int i = 0; i < 4; ++i) static_cast<float*>(p.input.get()->pvData)[i] = i + 1.0f;
         p.targets = Array::Doubles({2, 4, 5, 8});
         return outputs(std::move(p), 0, true);
       }},
      {"lower bound 1 in the first dimension",
       [&] {
         Problem p = WorkedDoubles();
         p.input = Array::DoubleTable({{1, 2, 3, 4}}, 1, 0);
         return p;
       }},
      {"lower bound 1 in the second dimension",
       [&] {
         Problem p = WorkedDoubles();
         p.input = Array::DoubleTable({{1, 2, 3, 4}}, 0, 1);
         return p;
       }},
      {"lower bounds 1 everywhere, VARIANT arrays",
       [&] {
         Problem p;
         p.input = Array::VariantTable({Numbers({1, 2, 3, 4})}, 1, 1);
         p.targets = Array::Variants(Numbers({2, 4, 5, 8}), 1);
         return outputs(std::move(p), 1, true);
       }},
      {"negative lower bounds, doubles",
       [&] {
         Problem p;
         p.input = Array::DoubleTable({{1, 2, 3, 4}}, -3, -7);
         p.targets = Array::Doubles({2, 4, 5, 8}, -2);
         return outputs(std::move(p), -5, false);
       }},
  };
  for (const Form& form : forms) {
    RemoveTrace();
    Problem p = form.make();
    const Outcome r = Compute(p);
    EXPECT_EQ(r.hr, S_OK) << form.name;
    EXPECT_EQ(r.count, 5) << form.name;
    EXPECT_EQ(p.weights.Values(), weights) << form.name;
    EXPECT_EQ(p.forecasts.Values(), forecasts) << form.name;
    EXPECT_EQ(ReadTrace(), trace) << form.name;
  }
}

TEST_P(ComputeMatrixTest, SingularSystemLeavesTheOutputsAndEndsTheTraceAfterTheMean) {
  Problem p{Array::DoubleTable({{1, 2, 3}, {2, 4, 6}}), Array::Doubles({1, 2, 3}),
            Array::Variants({Variant::Str(L"keep"), Variant::I4(1), Variant::Empty()}),
            Array::Doubles({9, 9, 9})};
  const std::string weights = p.weights.Bytes(), forecasts = p.forecasts.Bytes();
  const Outcome r = Compute(p);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.avgerror, 0.0);
  EXPECT_EQ(p.weights.Bytes(), weights);
  EXPECT_EQ(p.forecasts.Bytes(), forecasts);
  EXPECT_EQ(ReadTrace(),
            "Input Data > 1.00, 2.00, 3.00, \r\n"
            "Input Data > 2.00, 4.00, 6.00, \r\n"
            "Target input z > 0 [1.00]\r\n"
            "Target input z > 1 [2.00]\r\n"
            "Target input z > 2 [3.00]\r\n"
            "Target Avg = 2.00  \r\n");
}

// avgerror carries the fit ratio only when it is a number below 1. Targets so large that
// both sums of squares overflow to infinity make the ratio NaN (infinity over infinity);
// targets that are infinite make the sums NaN. The fit still runs and writes its weights.
TEST_P(ComputeMatrixTest, ARatioThatIsNotANumberBelowOneGivesZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<double>& targets : std::vector<std::vector<double>>{
           {1e200, -1e200, 1e200, -1e200}, {2, 4, 1e300, 8}, {2, 4, inf, 8},
           {2, -inf, 5, 8}, {nan, 4, 5, 8}}) {
    Problem p{Array::DoubleTable({{1, 2, 3, 4}}), Array::Doubles(targets),
              Array::Doubles({-1, -1}), Array::Doubles({-1, -1, -1, -1})};
    const Outcome r = Compute(p);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.avgerror, 0.0) << targets[0] << " " << targets[1] << " " << targets[2];
    EXPECT_NE(p.weights.Values(), std::vector<double>({-1, -1})) << "the fit ran";
  }
}

TEST_P(ComputeMatrixTest, ManyColumnsMatchTheEngineAndLongerVectorsKeepTheirTail) {
  std::vector<std::vector<double>> columns;
  std::vector<double> targets;
  MakeProblem(3, 10, 1, columns, targets);
  const EngineFit want = FitWithEngine(columns, targets);
  ASSERT_EQ(want.result, 1);

  for (bool variants : {false, true}) {
    RemoveTrace();
    Problem p;
    if (variants) {
      std::vector<std::vector<Variant>> cells;
      for (const auto& c : columns) cells.push_back(Numbers(c));
      p.input = Array::VariantTable(cells);
      p.targets = Array::Variants(Numbers(targets));
      p.weights = Array::Variants(std::vector<Variant>(6, Variant::I4(-1)));
      p.forecasts = Array::Variants(std::vector<Variant>(12, Variant::I4(-1)));
    } else {
      p.input = Array::DoubleTable(columns);
      p.targets = Array::Doubles(targets);
      p.weights = Array::Doubles(std::vector<double>(6, -1));
      p.forecasts = Array::Doubles(std::vector<double>(12, -1));
    }
    const Outcome r = Compute(p);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.count, 11);
    EXPECT_EQ(r.avgerror, want.ratio);
    std::vector<double> w = p.weights.Values(), f = p.forecasts.Values();
    EXPECT_EQ(std::vector<double>(w.begin(), w.begin() + 4), want.weights);
    EXPECT_EQ(std::vector<double>(f.begin(), f.begin() + 10), want.forecasts);
    for (int i = 4; i < 6; ++i) {
      if (variants) {
        EXPECT_EQ(p.weights.GetVariant(i).vt(), VT_I4) << "element " << i << " overwritten";
      } else {
        EXPECT_EQ(w[i], -1.0) << "element " << i << " overwritten";
      }
    }
    for (int i = 10; i < 12; ++i) {
      if (variants) {
        EXPECT_EQ(p.forecasts.GetVariant(i).vt(), VT_I4) << "element " << i << " overwritten";
      } else {
        EXPECT_EQ(f[i], -1.0) << "element " << i << " overwritten";
      }
    }
    EXPECT_EQ(ReadTrace(), want.trace);
  }
}

TEST_P(ComputeMatrixTest, NoInputColumnsOrNoObservations) {
  // No input column: the intercept alone, which comes out as the target mean.
  Problem intercept{Array::Table(VT_R8, 0, 4), Array::Doubles({2, 4, 5, 8}),
                    Array::Doubles({-1}), Array::Doubles({-1, -1, -1, -1})};
  Outcome r = Compute(intercept);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(intercept.weights.Values(), std::vector<double>{4.75});
  EXPECT_EQ(intercept.forecasts.Values(), std::vector<double>(4, 4.75));

  // No observation: nothing to fit; the vectors may be empty.
  RemoveTrace();
  Problem empty{Array::Table(VT_R8, 1, 0), Array(VT_R8, 0), Array::Doubles({-1, -1}),
                Array(VT_VARIANT, 0)};
  r = Compute(empty);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.avgerror, 0.0);
  EXPECT_EQ(empty.weights.Values(), (std::vector<double>{-1, -1}));
  EXPECT_EQ(ReadTrace(), "Input Data > \r\nTarget Avg = 0.00  \r\n");
}

TEST_P(ComputeMatrixTest, EmptyElementsReadAsZero) {
  Problem zero = WorkedDoubles();
  zero.input = Array::DoubleTable({{1, 0, 3, 4}});
  ASSERT_EQ(Compute(zero).hr, S_OK);
  Problem empty = WorkedDoubles();
  empty.input = Array::VariantTable({{Variant::I2(1), Variant::Empty(), Variant::I2(3), Variant::I2(4)}});
  ASSERT_EQ(Compute(empty).hr, S_OK);
  EXPECT_EQ(empty.weights.Values(), zero.weights.Values());
  EXPECT_EQ(empty.forecasts.Values(), zero.forecasts.Values());
}

// Failures: what each returns, whether pCount was written, and that nothing else was:
// the vectors keep their bytes, avgerror its value, and no trace is written.
TEST_P(ComputeMatrixTest, FailuresWriteNothingButWhatTheyMust) {
  struct Failure {
    const char* name;
    std::function<void(Problem&)> spoil;
    bool countWritten;
  };
  const std::vector<Failure> failures = {
      {"one-dimensional input", [](Problem& p) { p.input = Array::Doubles({1, 2, 3, 4}); }, false},
      {"three-dimensional input",
       [](Problem& p) {
         SAFEARRAYBOUND b[3] = {{1, 0}, {4, 0}, {1, 0}};
         Array a;
         *a.slot() = SafeArrayCreate(VT_R8, 3, b);
         p.input = std::move(a);
       },
       false},
      {"input of strings", [](Problem& p) { p.input = Array::Table(VT_BSTR, 1, 4); }, false},
      {"input of interface pointers", [](Problem& p) { p.input = Array::Table(VT_UNKNOWN, 1, 4); }, false},
      {"input element of letters",
       [](Problem& p) {
         p.input = Array::VariantTable({{Variant::I2(1), Variant::I2(2), Variant::Str(L"three"), Variant::I2(4)}});
       },
       true},
      {"input element Null",
       [](Problem& p) {
         p.input = Array::VariantTable({{Variant::I2(1), Variant::Null(), Variant::I2(3), Variant::I2(4)}});
       },
       true},
      {"input element an object without a value",
       [](Problem& p) {
         static CountingDispatch failing(0, true);
         VARIANT raw;
         VariantInit(&raw);
         V_VT(&raw) = VT_DISPATCH;
         V_DISPATCH(&raw) = &failing;
         failing.AddRef();
         p.input = Array::VariantTable({{Variant::I2(1), Variant::Adopt(raw), Variant::I2(3), Variant::I2(4)}});
       },
       true},
      {"two-dimensional targets", [](Problem& p) { p.targets = Array::Table(VT_R8, 4, 1); }, true},
      {"two-dimensional weights", [](Problem& p) { p.weights = Array::Table(VT_R8, 2, 1); }, true},
      {"two-dimensional forecasts", [](Problem& p) { p.forecasts = Array::Table(VT_R8, 4, 1); }, true},
      {"short targets", [](Problem& p) { p.targets = Array::Doubles({2, 4, 5}); }, true},
      {"short weights", [](Problem& p) { p.weights = Array::Doubles({-1}); }, true},
      {"short forecasts", [](Problem& p) { p.forecasts = Array::Variants(std::vector<Variant>(3)); }, true},
      {"targets of 32-bit integers", [](Problem& p) { p.targets = Array(VT_I4, 4); }, true},
      {"weights of strings", [](Problem& p) { p.weights = Array(VT_BSTR, 2); }, true},
      {"target of letters",
       [](Problem& p) { p.targets = Array::Variants({Variant::I2(2), Variant::Str(L"x"), Variant::I2(5), Variant::I2(8)}); },
       true},
      {"targets claiming more than their data",
       [](Problem& p) { p.targets = Array(VT_R8, 0x20000000u); }, true},
      {"input claiming more than its data",
       [](Problem& p) { p.input = Array::Table(VT_R8, 65536, 65536); }, false},
      {"input with more columns than the weights can count",
       [](Problem& p) { p.input = Array::Table(VT_R8, 0x7FFFFFFF, 0); }, false},
      {"input with more observations than pCount can count",
       [](Problem& p) { p.input = Array::Table(VT_R8, 0, 0x7FFFFFFF); }, false},
  };
  for (const Failure& failure : failures) {
    RemoveTrace();
    Problem p = WorkedDoubles();
    failure.spoil(p);
    ASSERT_NE(p.input.get(), nullptr) << failure.name;
    const std::string targets = p.targets.Bytes().substr(0, 4096);
    const std::string weights = p.weights.Bytes(), forecasts = p.forecasts.Bytes();
    const Outcome r = Compute(p);
    EXPECT_EQ(r.hr, E_FAIL) << failure.name;
    if (failure.countWritten) {
      const ULONG N = p.input.get()->rgsabound[0].cElements;
      EXPECT_EQ(r.count, static_cast<int>(N + 1)) << failure.name;
    } else {
      EXPECT_EQ(r.count, kUnsetCount) << failure.name;
    }
    EXPECT_EQ(r.avgerror, kUnsetRatio) << failure.name;
    EXPECT_EQ(p.targets.Bytes().substr(0, 4096), targets) << failure.name;
    EXPECT_EQ(p.weights.Bytes(), weights) << failure.name;
    EXPECT_EQ(p.forecasts.Bytes(), forecasts) << failure.name;
    EXPECT_FALSE(TraceExists()) << failure.name;
  }
}

TEST_P(ComputeMatrixTest, AbsurdObservationCountFailsWithoutAllocatingForIt) {
  // No input column and 2^28 observations: the table holds no element at all, so only
  // the vectors can refuse; nothing of the size may be allocated before they do.
  Problem p = WorkedDoubles();
  p.input = Array::Table(VT_VARIANT, 0, 0x10000000);
  const Outcome r = Compute(p);
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.count, 0x10000001);
  EXPECT_FALSE(TraceExists());
}

TEST_P(ComputeMatrixTest, NullArraysAndOutPointers) {
  for (int which = 0; which < 4; ++which) {
    RemoveTrace();
    Problem p = WorkedDoubles();
    SAFEARRAY** slots[4] = {p.input.slot(), p.targets.slot(), p.weights.slot(), p.forecasts.slot()};
    SAFEARRAY* nothing = nullptr;
    // A late-binding client can pass a null array, not a null pointer to one.
    for (bool nullSlot : {true, false}) {
      if (nullSlot && GetParam() == Route::kDispatch) continue;
      SAFEARRAY** saved = slots[which];
      slots[which] = nullSlot ? nullptr : &nothing;
      const Outcome r = Compute(slots[0], slots[1], slots[2], slots[3]);
      EXPECT_EQ(r.hr, E_FAIL) << which;
      EXPECT_EQ(r.count, which == 0 ? kUnsetCount : 5) << which;
      EXPECT_EQ(r.avgerror, kUnsetRatio);
      slots[which] = saved;
    }
    EXPECT_EQ(p.weights.Values(), (std::vector<double>{-1, -1}));
    EXPECT_FALSE(TraceExists());
  }
  if (GetParam() == Route::kDispatch) return;
  Problem p = WorkedDoubles();
  double avgerror = 0;
  int count = 0;
  EXPECT_EQ(methods_.computeMatrix(p.input.slot(), p.targets.slot(), p.weights.slot(), nullptr,
                                   &avgerror, p.forecasts.slot()),
            E_POINTER);
  EXPECT_EQ(methods_.computeMatrix(p.input.slot(), p.targets.slot(), p.weights.slot(), &count,
                                   nullptr, p.forecasts.slot()),
            E_POINTER);
  EXPECT_EQ(p.weights.Values(), (std::vector<double>{-1, -1}));
}

// A vector whose lock count is at the platform's limit cannot be locked: the call returns
// the lock's HRESULT, runs no fit, and undoes the locks it took on the others. An input
// table that cannot be locked fails as its first fetch would.
TEST_P(ComputeMatrixTest, ALockThatFailsIsReportedAndUndone) {
  for (int which = 0; which < 4; ++which) {
    RemoveTrace();
    Problem p = WorkedDoubles();
    Array* arrays[4] = {&p.input, &p.targets, &p.weights, &p.forecasts};
    HRESULT refusal = S_OK;
    const ULONG taken = LockToLimit(arrays[which]->get(), &refusal);
    ASSERT_NE(refusal, S_OK);
    const std::string weights = p.weights.Bytes();
    const Outcome r = Compute(p);
    EXPECT_EQ(r.hr, which == 0 ? E_FAIL : refusal) << which;
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.avgerror, kUnsetRatio);
    EXPECT_EQ(p.weights.Bytes(), weights);
    EXPECT_FALSE(TraceExists());
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(arrays[i]->locks(), i == which ? taken : 0u) << which << " " << i;
    }
    ReleaseLocks(arrays[which]->get(), taken);
  }
}

// Every reference that a conversion takes to an object in the table is released, on the
// way to a fit and on the way to a failure.
TEST_P(ComputeMatrixTest, ObjectsInTheTableAreReleasedOnEveryWayOut) {
  CountingDispatch value(3.0), failing(0, true);
  for (CountingDispatch* object : {&value, &failing}) {
    RemoveTrace();
    Problem p = WorkedDoubles();
    VARIANT raw;
    VariantInit(&raw);
    V_VT(&raw) = VT_DISPATCH;
    V_DISPATCH(&raw) = object;
    object->AddRef();
    p.input = Array::VariantTable({{Variant::I2(1), Variant::I2(2), Variant::Adopt(raw), Variant::I2(4)}});
    const ULONG before = object->references();
    const Outcome r = Compute(p);
    EXPECT_EQ(r.hr, object == &value ? S_OK : E_FAIL);
    EXPECT_EQ(object->references(), before);
  }
  EXPECT_EQ(value.references(), 1u);
  EXPECT_EQ(failing.references(), 1u);
}

// A descriptor of doubles over `count` doubles at `data`, which it does not own, as a
// compiled caller can make; Forget frees the descriptor alone.
Array DoublesAt(void* data, ULONG count) {
  SAFEARRAY* view = nullptr;
  EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &view), S_OK);
  view->cbElements = sizeof(double);
  view->fFeatures |= FADF_STATIC;
  view->rgsabound[0].cElements = count;
  view->rgsabound[0].lLbound = 0;
  view->pvData = data;
  return Array::Adopt(view);
}
Array TableAt(void* data, ULONG K, ULONG N) {
  SAFEARRAY* view = nullptr;
  EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 2, &view), S_OK);
  view->cbElements = sizeof(double);
  view->fFeatures |= FADF_STATIC;
  view->rgsabound[0] = {N, 0};  // the last dimension first, as the platform stores them
  view->rgsabound[1] = {K, 0};
  view->pvData = data;
  return Array::Adopt(view);
}
void Forget(Array& a) {
  EXPECT_EQ(SafeArrayDestroyDescriptor(a.get()), S_OK);
  *a.slot() = nullptr;
}

// An input table of doubles is fitted from its own storage; one whose storage the fit's
// outputs share, or that is not aligned for doubles, is fitted from a copy. Every case
// gives the fit of the table as it was passed, weights, forecasts and trace, and leaves
// no array locked.
TEST_P(ComputeMatrixTest, InputStorageSharedWithTheOutputsIsReadBeforeAnyWrite) {
  constexpr ULONG K = 3, N = 10;
  std::vector<std::vector<double>> columns;
  std::vector<double> targets;
  MakeProblem(K, N, 2, columns, targets);
  const EngineFit want = FitWithEngine(columns, targets);
  ASSERT_EQ(want.result, 1);
  std::vector<double> cells;  // storage order: element (col, obs) at obs * K + col
  for (ULONG obs = 0; obs < N; ++obs)
    for (ULONG col = 0; col < K; ++col) cells.push_back(columns[col][obs]);

  enum Sharing { kNone, kForecastsOverTable, kWeightsOverTable, kTableOverForecasts, kUnaligned };
  const struct {
    const char* name;
    Sharing sharing;
  } cases[] = {{"separate storage", kNone},
               {"forecasts over the table's first cells", kForecastsOverTable},
               {"weights over the table's last cells", kWeightsOverTable},
               {"the table over the forecasts' storage", kTableOverForecasts},
               {"table data 4 bytes off the alignment of doubles", kUnaligned}};
  for (const auto& c : cases) {
    RemoveTrace();
    // Room for the table and the forecasts side by side, and a spare double for the shift.
    std::vector<double> storage(K * N + N + 2, -1.0);
    unsigned char* base = reinterpret_cast<unsigned char*>(storage.data());
    if (c.sharing == kUnaligned) base += 4;
    double* table = reinterpret_cast<double*>(base);
    if (c.sharing == kTableOverForecasts) table += 1;
    std::memcpy(table, cells.data(), cells.size() * sizeof(double));
    Problem p;
    p.input = TableAt(table, K, N);
    p.targets = Array::Doubles(targets);
    p.weights = Array::Doubles(std::vector<double>(K + 1, -1));
    p.forecasts = Array::Doubles(std::vector<double>(N, -1));
    Array view;
    if (c.sharing == kForecastsOverTable) view = DoublesAt(table, N);
    if (c.sharing == kWeightsOverTable) view = DoublesAt(table + K * N - (K + 1), K + 1);
    if (c.sharing == kTableOverForecasts) view = DoublesAt(table - 1, N);
    Array& forecasts = c.sharing == kForecastsOverTable || c.sharing == kTableOverForecasts ? view : p.forecasts;
    Array& weights = c.sharing == kWeightsOverTable ? view : p.weights;

    const Outcome r = Compute(p.input.slot(), p.targets.slot(), weights.slot(), forecasts.slot());
    EXPECT_EQ(r.hr, S_OK) << c.name;
    EXPECT_EQ(r.avgerror, want.ratio) << c.name;
    EXPECT_EQ(weights.Values(), want.weights) << c.name;
    EXPECT_EQ(forecasts.Values(), want.forecasts) << c.name;
    EXPECT_EQ(ReadTrace(), want.trace) << c.name;
    EXPECT_EQ(p.input.locks(), 0u) << c.name;
    EXPECT_EQ(forecasts.locks(), 0u) << c.name;
    EXPECT_EQ(weights.locks(), 0u) << c.name;
    if (view.get() != nullptr) Forget(view);
    Forget(p.input);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, ComputeMatrixTest,
                         ::testing::Values(Route::kDirect, Route::kTable, Route::kDispatch),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
}  // namespace tarnix_test
