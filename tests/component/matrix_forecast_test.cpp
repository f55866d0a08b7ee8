// MatrixForecast with real safe arrays: the forecast of one observation from given
// weights, for arrays of doubles and of VARIANTs, and every way it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "method_table.h"
#include "safe_arrays.h"

namespace tarnix_test {
namespace {

constexpr double kUnset = -777.0;

struct Case {
  const char* name;
  std::function<Array()> inputs;
  int cols;
  std::function<Array()> weights;
  HRESULT hr;
  double forecast;  // kUnset: not written
};

class MatrixForecastTest : public ::testing::TestWithParam<Route> {};

TEST_P(MatrixForecastTest, ForecastsOrRefusesWithNothingWritten) {
  const std::vector<Case> cases = {
      {"doubles", [] { return Array::Doubles({3, 4}); }, 2,
       [] { return Array::Doubles({1, 0.5, 2}); }, S_OK, 10.5},
      {"no input column gives the intercept", [] { return Array::Doubles({3, 4}); }, 0,
       [] { return Array::Doubles({1, 0.5, 2}); }, S_OK, 1},
      {"a negative count gives the intercept", [] { return Array(VT_R8, 0); }, -3,
       [] { return Array::Doubles({1}); }, S_OK, 1},
      {"VARIANTs holding integers and numeric strings",
       [] { return Array::Variants({Variant::I2(3), Variant::Str(L"4")}); }, 2,
       [] { return Array::Variants({Variant::I4(1), Variant::Str(L"0.5"), Variant::R8(2)}); },
       S_OK, 10.5},
      {"an Empty input reads as zero",
       [] { return Array::Variants({Variant::Empty(), Variant::I2(4)}); }, 2,
       [] { return Array::Doubles({1, 0.5, 2}); }, S_OK, 9},
      {"longer arrays: only the first elements count", [] { return Array::Doubles({3, 4, 100}); },
       2, [] { return Array::Doubles({1, 0.5, 2, 100}); }, S_OK, 10.5},
      {"lower bounds of 1", [] { return Array::Doubles({3, 4}, 1); }, 2,
       [] { return Array::Variants({Variant::I4(1), Variant::R8(0.5), Variant::R8(2)}, 1); },
       S_OK, 10.5},
      {"a two-dimensional input is read in storage order",
       [] { return Array::DoubleTable({{3}, {4}}); }, 2,
       [] { return Array::Doubles({1, 0.5, 2}); }, S_OK, 10.5},
      {"short input", [] { return Array::Doubles({3}); }, 2,
       [] { return Array::Doubles({1, 0.5, 2}); }, E_FAIL, kUnset},
      {"short weights", [] { return Array::Doubles({3, 4}); }, 2,
       [] { return Array::Doubles({1, 0.5}); }, E_FAIL, kUnset},
      {"no weight at all", [] { return Array::Doubles({3, 4}); }, 0,
       [] { return Array(VT_R8, 0); }, E_FAIL, kUnset},
      {"a count far beyond the arrays", [] { return Array::Doubles({3, 4}); }, INT_MAX,
       [] { return Array::Doubles({1, 0.5, 2}); }, E_FAIL, kUnset},
      {"an input of letters", [] { return Array::Variants({Variant::I2(3), Variant::Str(L"four")}); },
       2, [] { return Array::Doubles({1, 0.5, 2}); }, E_FAIL, kUnset},
      {"a Null weight", [] { return Array::Doubles({3, 4}); }, 2,
       [] { return Array::Variants({Variant::I4(1), Variant::Null(), Variant::R8(2)}); },
       E_FAIL, kUnset},
      {"input of 32-bit integers", [] { return Array(VT_I4, 2); }, 2,
       [] { return Array::Doubles({1, 0.5, 2}); }, E_FAIL, kUnset},
      {"weights of strings", [] { return Array::Doubles({3, 4}); }, 2,
       [] { return Array(VT_BSTR, 3); }, E_FAIL, kUnset},
      {"weights claiming more than their data", [] { return Array::Doubles({3, 4}); }, 2,
       [] { return Array(VT_R8, 0x20000000u); }, E_FAIL, kUnset},
  };
  for (const Case& c : cases) {
    MethodTable methods = MethodsFor(GetParam());
    Array inputs = c.inputs(), weights = c.weights();
    int cols = c.cols;
    double forecast = kUnset;
    EXPECT_EQ(methods.matrixForecast(inputs.slot(), &cols, weights.slot(), &forecast), c.hr)
        << c.name;
    EXPECT_EQ(forecast, c.forecast) << c.name;
    EXPECT_EQ(cols, c.cols) << c.name;
  }
}

// Null pointers: a compiled client can pass them through the table; a late-binding client
// can pass only a null array.
TEST_P(MatrixForecastTest, NullArraysAndOutPointers) {
  MethodTable methods = MethodsFor(GetParam());
  Array inputs = Array::Doubles({3, 4}), weights = Array::Doubles({1, 0.5, 2});
  SAFEARRAY* nothing = nullptr;
  int cols = 2;
  double forecast = kUnset;
  EXPECT_EQ(methods.matrixForecast(&nothing, &cols, weights.slot(), &forecast), E_FAIL);
  EXPECT_EQ(methods.matrixForecast(inputs.slot(), &cols, &nothing, &forecast), E_FAIL);
  EXPECT_EQ(forecast, kUnset);
  if (GetParam() == Route::kDispatch) return;
  EXPECT_EQ(methods.matrixForecast(nullptr, &cols, weights.slot(), &forecast), E_FAIL);
  EXPECT_EQ(methods.matrixForecast(inputs.slot(), &cols, nullptr, &forecast), E_FAIL);
  EXPECT_EQ(forecast, kUnset);
  EXPECT_EQ(methods.matrixForecast(inputs.slot(), nullptr, weights.slot(), &forecast), E_POINTER);
  EXPECT_EQ(methods.matrixForecast(inputs.slot(), &cols, weights.slot(), nullptr), E_POINTER);
}

TEST_P(MatrixForecastTest, ALockThatFailsIsReportedAndUndone) {
  for (int which = 0; which < 2; ++which) {
    MethodTable methods = MethodsFor(GetParam());
    Array inputs = Array::Doubles({3, 4});
    Array weights = Array::Variants({Variant::I4(1), Variant::R8(0.5), Variant::R8(2)});
    Array* arrays[2] = {&inputs, &weights};
    HRESULT refusal = S_OK;
    const ULONG taken = LockToLimit(arrays[which]->get(), &refusal);
    ASSERT_NE(refusal, S_OK);
    int cols = 2;
    double forecast = kUnset;
    EXPECT_EQ(methods.matrixForecast(inputs.slot(), &cols, weights.slot(), &forecast), refusal);
    EXPECT_EQ(forecast, kUnset);
    EXPECT_EQ(arrays[1 - which]->locks(), 0u);
    EXPECT_EQ(arrays[which]->locks(), taken);
    ReleaseLocks(arrays[which]->get(), taken);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, MatrixForecastTest,
                         ::testing::Values(Route::kDirect, Route::kTable, Route::kDispatch),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
}  // namespace tarnix_test
