// IDispatch of the real Matrix object, served from the registered type library.
#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "test_support.h"

namespace frame_test {
namespace {

// The fixture runs each test against a Matrix object created after the DLL has been registered, so
// names and calls go through IDispatch as a script client's would. IdOf turns a name into a
// DISPID, and Call passes that id with its arguments to Invoke. The tests share no object: each
// gets its own, and releases it before asking whether the DLL can unload.
class Dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(TarnixDll::Built().registerServer(), S_OK); }
  static void TearDownTestSuite() { TarnixDll::Built().unregisterServer(); }
  void SetUp() override { ASSERT_EQ(CreateMatrix(matrix_.out()), S_OK); }
  void TearDown() override {
    // The reference must go first: a DLL with a live object reports S_FALSE here. With it gone,
    // anything but S_OK points to a reference left behind by the test or the call it made.
    matrix_.Reset();
    EXPECT_EQ(TarnixDll::Built().canUnloadNow(), S_OK);
  }

  // Returns the DISPID, or the failing HRESULT cast to one, so a failed lookup shows its error
  // code in the EXPECT_EQ output. The name is copied because GetIDsOfNames takes non-const
  // strings.
  DISPID IdOf(const wchar_t* name) {
    std::wstring copy(name);
    LPOLESTR names[] = {&copy[0]};
    DISPID id = 12345;
    HRESULT hr = matrix_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return hr == S_OK ? id : static_cast<DISPID>(hr);
  }

  // Invokes a method with arguments in their natural order (reversed into rgvarg here).
  HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr,
               EXCEPINFO* excep = nullptr, UINT* argErr = nullptr) {
    // The VARIANTs are copied as plain structs, so strings and by-reference targets still belong
    // to the caller and must outlive the call. With four arguments the first lands in rgvarg[3]
    // and the last in rgvarg[0].
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return matrix_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                           excep, argErr);
  }

  ComPtr<IMatrix> matrix_;
};

struct NamedId {
  const wchar_t* name;
  DISPID id;
};
const NamedId kMethods[] = {
    {L"OnStartPage", 0x60020000}, {L"OnEndPage", 0x60020001},    {L"ComputeMatrix", 1},
    {L"MatrixForecast", 2},       {L"ComputeMatrixEx", 3},       {L"CreateForecastMatrix", 4},
    {L"AutoSelect", 5},           {L"CheckPassword", 6},         {L"ReturnPassword", 7},
};

TEST_F(Dispatch, NamesResolveInAnyLetterCase) {
  for (const NamedId& method : kMethods) {
    std::wstring lower(method.name), upper(method.name), mixed(method.name);
    for (size_t i = 0; i < lower.size(); ++i) {
      lower[i] = static_cast<wchar_t>(std::towlower(lower[i]));
      upper[i] = static_cast<wchar_t>(std::towupper(upper[i]));
      // Even positions become upper case and odd ones lower, so ComputeMatrix turns into
      // CoMpUtEmAtRiX.
      mixed[i] = i % 2 ? lower[i] : upper[i];
    }
    for (const std::wstring& spelling : {std::wstring(method.name), lower, upper, mixed}) {
      EXPECT_EQ(IdOf(spelling.c_str()), method.id) << std::string(spelling.begin(), spelling.end());
    }
  }
  // Repeated lookups answer the same (the exact-spelling cache is consulted first).
  EXPECT_EQ(IdOf(L"ComputeMatrix"), 1);
  EXPECT_EQ(IdOf(L"computematrix"), 1);
}

TEST_F(Dispatch, UnknownNamesAndInterfaces) {
  // Begins with the full name of a real method, so a lookup that matched only a prefix would fail
  // here.
  std::wstring unknown = L"ComputeMatrixes";
  LPOLESTR names[] = {&unknown[0]};
  // Starts at 0 so that the DISPID_UNKNOWN checked below must have been written by the failing
  // call.
  DISPID id = 0;
  EXPECT_EQ(matrix_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // The name is still unknown, so this result also shows that the interface id is checked before
  // the name.
  EXPECT_EQ(matrix_->GetIDsOfNames(IID_IMatrix, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);

  // A method with a parameter name resolves both.
  std::wstring method = L"computematrixex", param = L"R2";
  LPOLESTR pair[] = {&method[0], &param[0]};
  DISPID ids[2] = {};
  EXPECT_EQ(matrix_->GetIDsOfNames(IID_NULL, pair, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 3);
  // The first name is the member and later ones are its parameters, whose ids are zero-based
  // positions: 4 means the fifth parameter.
  EXPECT_EQ(ids[1], 4);
}

TEST_F(Dispatch, HandsOutTheIMatrixTypeInfo) {
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(matrix_->GetTypeInfo(0, 0, info.out()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(GuidString(attr->guid), GuidString(IID_IMatrix));
  // The attributes belong to the type info and have to be given back through it while it is still
  // held.
  info->ReleaseTypeAttr(attr);
  // A non-null marker shows that the failing call clears the output. It stays a raw pointer so
  // nothing tries to release it.
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(matrix_->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
}

// A table of numbers and the arrays ComputeMatrix fills, in one bundle.
struct FitArrays {
  // The first index is the column and the second the observation, matching the order of the index
  // pair in the constructor.
  SAFEARRAY* input = MakeArray(VT_R8, {2, 6});
  SAFEARRAY* targets = MakeArray(VT_R8, {6});
  SAFEARRAY* weights = MakeArray(VT_R8, {3});
  SAFEARRAY* forecast = MakeArray(VT_R8, {6});
  int count = -7;
  double avgerror = -7.0;

  FitArrays() {
    const double x[2][6] = {{1, 2, 3, 4, 5, 7}, {2, 1, 4, 3, 6, 5}};
    for (LONG obs = 0; obs < 6; ++obs) {
      for (LONG col = 0; col < 2; ++col) {
        LONG at[2] = {col, obs};
        SafeArrayPutElement(input, at, const_cast<double*>(&x[col][obs]));
      }
      // A linear rule with an alternating offset, so the fit is not exact. Observation 0 gives 1.5
      // + 2 - 1 - 0.25 = 2.25, and observation 1 gives 1.5 + 4 - 0.5 + 0.25 = 5.25.
      double y = 1.5 + 2.0 * x[0][obs] - 0.5 * x[1][obs] + (obs % 2 ? 0.25 : -0.25);
      SafeArrayPutElement(targets, &obs, &y);
    }
  }
  ~FitArrays() {
    // The bundle owns its four arrays, so it must not be copied, or they would be destroyed twice.
    for (SAFEARRAY* a : {input, targets, weights, forecast}) SafeArrayDestroy(a);
  }
  static std::vector<BYTE> Bytes(SAFEARRAY* a) {
    const BYTE* data = static_cast<const BYTE*>(a->pvData);
    // Handles one or two dimensions only. The input gives 8 * 2 * 6 = 96 bytes, the weights 8 * 3
    // = 24.
    return std::vector<BYTE>(data, data + a->cbElements * a->rgsabound[0].cElements *
                                               (a->cDims == 2 ? a->rgsabound[1].cElements : 1));
  }
};

// Only the address of the caller's array pointer is stored, so the slot must outlive the call and
// the VARIANT must not be cleared as an owner.
VARIANT ArrayRef(SAFEARRAY** slot) {
  VARIANT v;
  V_VT(&v) = VT_BYREF | VT_ARRAY | VT_R8;
  V_ARRAYREF(&v) = slot;
  return v;
}

TEST_F(Dispatch, InvokeAndTheTableSlotReachTheSameCode) {
  // Two bundles with equal starting contents keep one call's writes from reaching the other, so
  // any difference afterwards comes from the route taken.
  FitArrays bySlot, byName;
  const HRESULT slotResult =
      matrix_->ComputeMatrix(&bySlot.input, &bySlot.targets, &bySlot.weights, &bySlot.count,
                             &bySlot.avgerror, &bySlot.forecast);

  VARIANT count, avgerror;
  V_VT(&count) = VT_BYREF | VT_I4;
  V_INTREF(&count) = &byName.count;
  V_VT(&avgerror) = VT_BYREF | VT_R8;
  V_R8REF(&avgerror) = &byName.avgerror;
  EXCEPINFO excep = {};
  const HRESULT invokeResult =
      Call(IdOf(L"ComputeMatrix"),
           {ArrayRef(&byName.input), ArrayRef(&byName.targets), ArrayRef(&byName.weights), count,
            avgerror, ArrayRef(&byName.forecast)},
           nullptr, &excep);
  // SysFreeString accepts null, so this also holds when the call succeeded and left the zeroed
  // structure alone.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);

  // Invoke wraps a method's failure in DISP_E_EXCEPTION, so the code to compare is then in scode.
  // The test asks for equal outcomes, not for success.
  EXPECT_EQ(invokeResult == DISP_E_EXCEPTION ? excep.scode : invokeResult, slotResult);
  EXPECT_EQ(byName.count, bySlot.count);
  // Comparing bytes lets identical NaNs match, which == would reject, and tells 0.0 from -0.0.
  EXPECT_EQ(std::memcmp(&byName.avgerror, &bySlot.avgerror, sizeof(double)), 0);
  EXPECT_EQ(FitArrays::Bytes(byName.weights), FitArrays::Bytes(bySlot.weights));
  EXPECT_EQ(FitArrays::Bytes(byName.forecast), FitArrays::Bytes(bySlot.forecast));
  EXPECT_EQ(FitArrays::Bytes(byName.input), FitArrays::Bytes(bySlot.input));

  // The same for MatrixForecast on one observation and the weights the fit left.
  SAFEARRAY* observation = MakeArray(VT_R8, {2});
  double value[2] = {3.0, 4.0};
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(observation, &i, &value[i]);
  int columns = 2;
  double slotForecast = -1.0, nameForecast = -1.0;
  const HRESULT slotForecastResult = matrix_->MatrixForecast(&observation, &columns,
                                                             &bySlot.weights, &slotForecast);
  VARIANT cols, forecast;
  V_VT(&cols) = VT_BYREF | VT_I4;
  V_INTREF(&cols) = &columns;
  V_VT(&forecast) = VT_BYREF | VT_R8;
  V_R8REF(&forecast) = &nameForecast;
  // The strings were just freed, so the old pointers must be cleared or a call that leaves them
  // untouched would have them freed again.
  excep = {};
  const HRESULT nameForecastResult = Call(
      IdOf(L"MatrixForecast"), {ArrayRef(&observation), cols, ArrayRef(&byName.weights), forecast},
      nullptr, &excep);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  EXPECT_EQ(nameForecastResult == DISP_E_EXCEPTION ? excep.scode : nameForecastResult,
            slotForecastResult);
  EXPECT_EQ(std::memcmp(&slotForecast, &nameForecast, sizeof(double)), 0);
  SafeArrayDestroy(observation);
}

TEST_F(Dispatch, InertMethodsWithScriptArguments) {
  Variant symbol, days, field, rSquared, result;
  SetString(&symbol, L"IBM");
  SetI2(&days, 5);
  SetString(&field, L"Close");
  SetI2(&rSquared, 7);  // a script integer where a double is declared
  // Arguments go in by reference so that the conversion of the last one can be seen in the
  // caller's own variable.
  ASSERT_EQ(Call(5, {ByRefVariant(&symbol), ByRefVariant(&days), ByRefVariant(&field),
                     ByRefVariant(&rSquared)},
                 &result),
            S_OK);
  EXPECT_EQ(V_VT(&result), VT_EMPTY);  // no input list
  ASSERT_EQ(V_VT(&rSquared), VT_R8);   // coerced, and the value the caller passed
  EXPECT_EQ(V_R8(&rSquared), 7.0);
  EXPECT_STREQ(V_BSTR(&symbol), L"IBM");

  Variant answer;
  ASSERT_EQ(Call(6, {ByRefVariant(&symbol)}, &answer), S_OK);
  ASSERT_EQ(V_VT(&answer), VT_I4);
  EXPECT_EQ(V_I4(&answer), 0);

  Variant password;
  ASSERT_EQ(Call(7, {}, &password), S_OK);
  ASSERT_EQ(V_VT(&password), VT_BSTR);
  // A null BSTR stands for an empty string, so the type is checked separately from the pointer.
  EXPECT_EQ(V_BSTR(&password), nullptr);

  // A property-style read of a method without arguments works as well.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  Variant again;
  EXPECT_EQ(matrix_->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &again, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(V_VT(&again), VT_BSTR);
}

TEST_F(Dispatch, FailuresAreStandardDispatchErrors) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(matrix_->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(matrix_->Invoke(7, IID_IMatrix, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(matrix_->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr,
                            nullptr),
            DISP_E_MEMBERNOTFOUND);

  Variant symbol, days, field, rSquared;
  SetString(&symbol, L"IBM");
  SetString(&days, L"five");
  SetString(&field, L"Close");
  SetR8(&rSquared, 0.5);
  // One argument short, and days holds text that cannot become a number: the count is reported
  // ahead of the type mismatch.
  EXPECT_EQ(Call(5, {ByRefVariant(&symbol), ByRefVariant(&days), ByRefVariant(&field)}),
            DISP_E_BADPARAMCOUNT);
  // 99 is no valid index for four arguments, so the value checked below must come from Invoke.
  UINT argErr = 99;
  EXPECT_EQ(Call(5, {ByRefVariant(&symbol), ByRefVariant(&days), ByRefVariant(&field),
                     ByRefVariant(&rSquared)},
                 nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 2u);  // daysout, the second of four, sits at rgvarg[2]

  // A failing HRESULT of the method arrives as an exception carrying it.
  Variant nothing;
  V_VT(&nothing) = VT_DISPATCH;
  // The variant has the right type but holds a null pointer, so it passes argument conversion and
  // the method itself fails.
  V_DISPATCH(&nothing) = nullptr;
  EXCEPINFO excep = {};
  EXPECT_EQ(Call(0x60020000, {ByRefVariant(&nothing)}, nullptr, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_POINTER);
  EXPECT_STREQ(excep.bstrSource, L"IMatrix");
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  // Without an EXCEPINFO there is nowhere to put the details, so the method's own HRESULT comes
  // back directly.
  EXPECT_EQ(Call(0x60020000, {ByRefVariant(&nothing)}), E_POINTER);
}

}  // namespace
}  // namespace frame_test
