// Descriptors that a careless or hostile caller can build, through every route of all four
// computing methods: feature flags that contradict the stored element type or the element
// size are refused with the method's failure, and nothing is read or written outside the
// caller's data; arrays whose subscripts end at the top of the 32-bit range give what the
// same data gives from subscript 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "method_table.h"
#include "safe_arrays.h"
#include "search_call.h"

namespace tarnix_test {
namespace {

// A value for element i of the array in role `role`: irregular enough that every fit of
// these small problems has a regular normal matrix.
double Value(int role, ULONG i) { return std::floor(std::sin(1.0 + 7.0 * i + 3.0 * role) * 64.0) / 8.0; }

// An array over memory of the test's own, with guard bytes on both sides of the data, and
// feature flags that the test chooses: the stored element type and size, plus flags that
// may contradict them. The descriptor is made whole again before it is destroyed.
class GuardedArray {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr unsigned char kGuardByte = 0xA5;

  // counts: first subscript first.
  GuardedArray(VARTYPE vt, ULONG elementSize, USHORT extraFlags, std::vector<ULONG> counts,
               int role) {
    EXPECT_EQ(SafeArrayAllocDescriptorEx(vt, static_cast<UINT>(counts.size()), &psa_), S_OK);
    consistentFlags_ = psa_->fFeatures;
    ULONG total = 1;
    for (std::size_t d = 0; d < counts.size(); ++d) {
      // The descriptor holds its bounds last subscript first.
      psa_->rgsabound[counts.size() - 1 - d] = SAFEARRAYBOUND{counts[d], 0};
      total *= counts[d];
    }
    dataBytes_ = static_cast<std::size_t>(total) * elementSize;
    memory_.assign(dataBytes_ + 2 * kGuard, kGuardByte);
    unsigned char* data = memory_.data() + kGuard;
    std::memset(data, 0, dataBytes_);  // VARIANT cells: VT_EMPTY
    if (elementSize == sizeof(double)) {
      for (ULONG i = 0; i < total; ++i) {
        const double v = Value(role, i);
        std::memcpy(data + i * sizeof v, &v, sizeof v);
      }
    }
    psa_->cbElements = elementSize;
    psa_->pvData = data;
    psa_->fFeatures = static_cast<USHORT>(consistentFlags_ | FADF_STATIC | extraFlags);
    original_ = memory_;
  }
  ~GuardedArray() {
    EXPECT_EQ(psa_->cLocks, 0u) << "array left locked";
    psa_->fFeatures = consistentFlags_;
    psa_->pvData = nullptr;
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa_), S_OK);
  }
  GuardedArray(const GuardedArray&) = delete;
  GuardedArray& operator=(const GuardedArray&) = delete;

  SAFEARRAY** slot() { return &psa_; }
  // Neither the data nor a byte on either side of it changed.
  bool Untouched() const { return memory_ == original_; }

 private:
  SAFEARRAY* psa_ = nullptr;
  USHORT consistentFlags_ = 0;
  std::size_t dataBytes_ = 0;
  std::vector<unsigned char> memory_, original_;
};

// One of the four methods over arrays in fixed roles: the shape of each role's array
// (counts first subscript first), and the call, which says whether the method reported
// its failure (E_FAIL, or −5.0 with S_OK).
struct MethodUnderTest {
  const char* name;
  std::vector<std::vector<ULONG>> shapes;
  std::function<bool(const MethodTable&, std::vector<SAFEARRAY**>&)> failed;
};

std::vector<MethodUnderTest> FourMethods() {
  return {
      {"CreateForecastMatrix",
       {{4, 8}, {8}, {3}, {8}, {2}},
       [](const MethodTable& m, std::vector<SAFEARRAY**>& a) {
         int k = 2;
         double rMax = 0.0, checkpc = 1.0;
         EXPECT_EQ(m.createForecastMatrix(a[0], a[1], a[2], &k, &rMax, a[3], a[4], &checkpc), S_OK);
         return rMax == -5.0;
       }},
      {"ComputeMatrixEx",
       {{6, 3}, {3}, {5}, {3}},
       [](const MethodTable& m, std::vector<SAFEARRAY**>& a) {
         int count = 0;
         double r2 = 0.0;
         EXPECT_EQ(m.computeMatrixEx(a[0], a[1], a[2], &count, &r2, a[3]), S_OK);
         return r2 == -5.0;
       }},
      {"ComputeMatrix",
       {{2, 6}, {6}, {3}, {6}},
       [](const MethodTable& m, std::vector<SAFEARRAY**>& a) {
         int count = 0;
         double ratio = 0.0;
         const HRESULT hr = m.computeMatrix(a[0], a[1], a[2], &count, &ratio, a[3]);
         EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
         return hr == E_FAIL;
       }},
      {"MatrixForecast",
       {{2}, {3}},
       [](const MethodTable& m, std::vector<SAFEARRAY**>& a) {
         int cols = 2;
         double forecast = 0.0;
         const HRESULT hr = m.matrixForecast(a[0], &cols, a[1], &forecast);
         EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
         return hr == E_FAIL;
       }},
  };
}

// A VARIANT array of doubles of the given shape, as a script passes it.
Array ScriptArray(const std::vector<ULONG>& counts, int role) {
  std::vector<std::vector<double>> columns(counts[0]);
  ULONG i = 0;
  const ULONG second = counts.size() > 1 ? counts[1] : 1;
  for (ULONG s = 0; s < second; ++s)
    for (ULONG f = 0; f < counts[0]; ++f) columns[f].push_back(Value(role, i++));
  if (counts.size() > 1) return VariantColumns(columns);
  std::vector<double> values;
  for (const auto& c : columns) values.push_back(c[0]);
  return Array::Variants(Numbers(values));
}

class CallerDescriptorTest : public ::testing::TestWithParam<Route> {
 protected:
  MethodTable methods_ = MethodsFor(GetParam());
};

// An array whose stored element type, element size and feature flags disagree, in each
// role of each method in turn: the method fails as for any unreadable array and touches
// neither the array's data nor the bytes around it.
TEST_P(CallerDescriptorTest, ContradictoryFeatureFlagsFailTheCall) {
  struct Contradiction {
    const char* name;
    VARTYPE vt;
    ULONG size;
    USHORT flags;
  };
  const std::vector<Contradiction> contradictions = {
      {"doubles flagged as VARIANTs", VT_R8, 8, FADF_VARIANT},
      {"doubles flagged as strings", VT_R8, 8, FADF_BSTR},
      {"doubles flagged as interfaces", VT_R8, 8, FADF_UNKNOWN},
      {"doubles flagged as dispatch interfaces", VT_R8, 8, FADF_DISPATCH},
      {"doubles flagged as VARIANTs and strings", VT_R8, 8, FADF_VARIANT | FADF_BSTR},
      {"VARIANTs flagged as strings too", VT_VARIANT, sizeof(VARIANT), FADF_BSTR},
      {"VARIANTs of eight bytes", VT_VARIANT, 8, 0},
      {"doubles of sixteen bytes", VT_R8, 16, 0},
  };
  for (const MethodUnderTest& method : FourMethods()) {
    // The same call with consistent arrays succeeds, so a failure below is the refusal.
    {
      std::vector<Array> arrays;
      std::vector<SAFEARRAY**> slots;
      for (std::size_t r = 0; r < method.shapes.size(); ++r)
        arrays.push_back(ScriptArray(method.shapes[r], static_cast<int>(r)));
      for (Array& a : arrays) slots.push_back(a.slot());
      ASSERT_FALSE(method.failed(methods_, slots)) << method.name;
    }
    for (std::size_t hostile = 0; hostile < method.shapes.size(); ++hostile) {
      for (const Contradiction& c : contradictions) {
        const std::string context =
            std::string(method.name) + ", argument " + std::to_string(hostile) + ": " + c.name;
        std::vector<Array> arrays;
        for (std::size_t r = 0; r < method.shapes.size(); ++r)
          arrays.push_back(ScriptArray(method.shapes[r], static_cast<int>(r)));
        GuardedArray guarded(c.vt, c.size, c.flags, method.shapes[hostile],
                             static_cast<int>(hostile));
        std::vector<SAFEARRAY**> slots;
        for (std::size_t r = 0; r < arrays.size(); ++r)
          slots.push_back(r == hostile ? guarded.slot() : arrays[r].slot());
        EXPECT_TRUE(method.failed(methods_, slots)) << context;
        EXPECT_TRUE(guarded.Untouched()) << context;
      }
    }
  }
}

// The same arrays with every lower bound at 0x7FFFFFFD: three elements per dimension end
// at subscript 2,147,483,647. Every method answers exactly as from subscript 0.
constexpr LONG kTopLowerBound = 0x7FFFFFFD;

void MoveToTop(Array& array) {
  for (USHORT d = 0; d < array.get()->cDims; ++d) {
    ASSERT_LE(array.get()->rgsabound[d].cElements, 3u);
    array.get()->rgsabound[d].lLbound = kTopLowerBound;
  }
}

TEST_P(CallerDescriptorTest, ArraysEndingAtTheLastSubscriptGiveTheZeroBasedResult) {
  // CreateForecastMatrix: three candidates over three observations, selections of one.
  for (double mode : {0.0, 1.0, 3.0}) {
    const Data data = Linear(3, 3, {{1, 2.0}}, 0.5, 21);
    SearchCall zero = ForecastCall(data, 1, mode, 1.0);
    zero.arrays[kWeights] = Markers(3, Variant::Str(L"old"));
    zero.arrays[kColumns] = Markers(3, Variant::I2(-1));
    SearchCall top = zero.Copy();
    for (Array& a : top.arrays) MoveToTop(a);
    const CallResult want = CallCreateForecastMatrix(methods_, zero);
    ASSERT_GT(want.value, 0.0) << "mode " << mode;  // a selection was found and stored
    ExpectSameResult(CallCreateForecastMatrix(methods_, top), want,
                     "CreateForecastMatrix, mode " + std::to_string(mode));
  }
  // ComputeMatrixEx: three candidates over two observations; the selection lands in the
  // targets.
  {
    SearchCall zero;
    zero.arrays[kInput] = VariantColumns({{1.0, 2.0}, {3.0, 5.0}, {4.0, 1.0}});
    zero.arrays[kTargets] = Array::Variants(Numbers({7.0, 9.0}));
    zero.arrays[kWeights] = Markers(3, Variant::Str(L"old"));
    zero.arrays[kForecasts] = Markers(2, Variant::Str(L"old"));
    SearchCall top = zero.Copy();
    for (int role = kInput; role <= kForecasts; ++role) MoveToTop(top.arrays[role]);
    const CallResult want = CallComputeMatrixEx(methods_, zero);
    ASSERT_EQ(want.cells[kTargets], std::vector<std::string>({DoubleCell(0.0), DoubleCell(1.0)}));
    ExpectSameResult(CallComputeMatrixEx(methods_, top), want, "ComputeMatrixEx");
  }
  // ComputeMatrix over VARIANT vectors, whose results are stored element by element.
  {
    SearchCall zero;
    zero.arrays[kInput] = VariantColumns({{1.0, 2.0, 4.0}});
    zero.arrays[kTargets] = Array::Variants(Numbers({2.0, 4.0, 9.0}));
    zero.arrays[kWeights] = Markers(2, Variant::Str(L"old"));
    zero.arrays[kForecasts] = Markers(3, Variant::Str(L"old"));
    SearchCall top = zero.Copy();
    for (int role = kInput; role <= kForecasts; ++role) MoveToTop(top.arrays[role]);
    auto call = [&](SearchCall& c) {
      int count = 0;
      double ratio = 0.0;
      const HRESULT hr = methods_.computeMatrix(c.Slot(kInput), c.Slot(kTargets), c.Slot(kWeights),
                                                &count, &ratio, c.Slot(kForecasts));
      return ResultOf(c, hr, count, ratio, 0.0);
    };
    const CallResult want = call(zero);
    ASSERT_EQ(want.hr, S_OK);
    ASSERT_NE(want.cells[kWeights], std::vector<std::string>(2, "BSTR old"));
    ExpectSameResult(call(top), want, "ComputeMatrix");
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, CallerDescriptorTest,
                         ::testing::Values(Route::kDirect, Route::kTable, Route::kDispatch),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
}  // namespace tarnix_test
