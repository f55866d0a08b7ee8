// The FUNCDESC-driven Invoke on its own: the real IMatrix type information of the built
// type library, calling into a recording object of the test's own through its table, with
// arguments of every kind a script host passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_fakes.h"
#include "component/com/dispatch_invoke.h"
#include "component/com/error_info.h"
#include "component/com/output_writes.h"
#include "test_support.h"

namespace frame_test {
namespace {

// Records what each method receives and stores fixed results into its out-parameters.
class RecordingMatrix : public IMatrix {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // Answers for the three interfaces of the one vtable pointer and takes no reference, since the
    // counts below are constants.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IMatrix))
      return E_NOINTERFACE;
    *ppv = static_cast<IMatrix*>(this);
    return S_OK;
  }
  // The fixture holds this object as a member, so its lifetime does not depend on a count and both
  // calls return fixed numbers.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The IDispatch methods all refuse. The tests hand the object straight to InvokeFromTypeInfo, so
  // a call that came through here instead of the interface's own table entries would fail visibly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE OnStartPage(IUnknown* piUnk) override {
    ++calls;
    // Kept without AddRef because the tests only compare the address; a reference taken here would
    // upset their count of borrowed references.
    unknown = piUnk;
    return result;
  }
  HRESULT STDMETHODCALLTYPE OnEndPage() override {
    ++calls;
    return result;
  }
  HRESULT STDMETHODCALLTYPE ComputeMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                          SAFEARRAY** pWgts, int* pCount, double* avgerror,
                                          SAFEARRAY** forecast_array) override {
    ++calls;
    // The addresses of the array slots are recorded, not just the arrays, so a test can tell the
    // caller's own slot from a temporary copy.
    arrays = {pInput, pTargets, pWgts, forecast_array};
    intPointer = pCount;
    // Read before WriteScalars overwrites it: this is the value the invoker put there for the
    // method to start from.
    intSeen = *pCount;
    WriteScalars(pCount, avgerror);
    // Leaves a mark that a test can look for in its own array, which shows that no copy was
    // passed.
    StoreFirst(*pInput, 9.0);
    return result;
  }
  HRESULT STDMETHODCALLTYPE MatrixForecast(SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                                           double* forecast) override {
    ++calls;
    arrays = {pInput, pWgts};
    intSeen = *cols;
    *forecast = 2.5;
    return result;
  }
  HRESULT STDMETHODCALLTYPE ComputeMatrixEx(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                            SAFEARRAY** pWgts, int* pCount, double* r2,
                                            SAFEARRAY** forecast_array) override {
    ++calls;
    arrays = {pInput, pTargets, pWgts, forecast_array};
    intPointer = pCount;
    doublePointer = r2;
    intSeen = *pCount;
    doubleSeen = *r2;
    WriteScalars(pCount, r2);
    StoreFirst(*pInput, 9.0);
    // The scalars and the array are already written at this point, so a failing call still has
    // outputs whose way back can be checked.
    if (errorDescription != nullptr) {
      return tarnix::ReportError(result, IID_IMatrix, L"Fake.Source", errorDescription);
    }
    return result;
  }
  HRESULT STDMETHODCALLTYPE CreateForecastMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                                 SAFEARRAY** pWgts, int*, double*,
                                                 SAFEARRAY** forecast_array,
                                                 SAFEARRAY** col_nums, double*) override {
    ++calls;
    arrays = {pInput, pTargets, pWgts, forecast_array, col_nums};
    return result;
  }
  HRESULT STDMETHODCALLTYPE AutoSelect(BSTR* symbol, int daysout, BSTR* field, double* r_sqr,
                                       BSTR** inputs) override {
    ++calls;
    bstrPointer = symbol;
    // A null string is recorded as a visible word, which keeps it apart from an empty one.
    text = *symbol != nullptr ? *symbol : L"<null>";
    fieldText = *field != nullptr ? *field : L"<null>";
    intSeen = daysout;
    doubleSeen = *r_sqr;
    *inputs = inputsToHand;
    return result;
  }
  HRESULT STDMETHODCALLTYPE CheckPassword(BSTR* pwd, int* ans) override {
    ++calls;
    text = *pwd != nullptr ? *pwd : L"<null>";
    *ans = 17;
    return result;
  }
  HRESULT STDMETHODCALLTYPE ReturnPassword(BSTR* pwd) override {
    ++calls;
    *pwd = SysAllocString(L"none");
    return result;
  }

  // How a method sets its two scalars: 42 and 2.5 by plain stores, not at all, or 0 and
  // 0.0 (what a copy of a variable of another type starts from) marked as written.
  enum class Writes { kPlain, kNone, kZeroMarked };
  // Shared by ComputeMatrix and ComputeMatrixEx; the member writes selects the behavior, so one
  // fake covers methods that store, store nothing, or store a value equal to the starting one.
  void WriteScalars(int* count, double* value) {
    switch (writes) {
      case Writes::kPlain:
        *count = 42;
        *value = 2.5;
        break;
      case Writes::kNone: break;
      case Writes::kZeroMarked:
        // A plain store of 0 over a 0 would leave nothing to see in the memory, so this case goes
        // through WriteOutput.
        tarnix::WriteOutput(count, 0);
        tarnix::WriteOutput(value, 0.0);
        break;
    }
  }

  // Stores into the first element by the array's own element type.
  static void StoreFirst(SAFEARRAY* array, double value) {
    if (array == nullptr) return;
    // Two indexes serve both shapes in use: for a one-dimensional array SafeArrayPutElement reads
    // only the first.
    LONG at[2] = {0, 0};
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(array, &vt);
    // SafeArrayPutElement takes a pointer to the element's own type: a VARIANT for variant arrays,
    // a bare double for VT_R8. Arrays of other types are left untouched.
    if (vt == VT_VARIANT) {
      VARIANT v;
      V_VT(&v) = VT_R8;
      V_R8(&v) = value;
      SafeArrayPutElement(array, at, &v);
    } else if (vt == VT_R8) {
      SafeArrayPutElement(array, at, &value);
    }
  }

  // Counts every interface method that ran. Tests that loop set it back to 0 and then check that a
  // call arrived once, or not at all.
  int calls = 0;
  HRESULT result = S_OK;
  Writes writes = Writes::kPlain;
  const wchar_t* errorDescription = nullptr;  // set: failures come with this error object
  std::vector<SAFEARRAY**> arrays;
  int* intPointer = nullptr;
  double* doublePointer = nullptr;
  BSTR* bstrPointer = nullptr;
  // The starting -1 is a value that most cases do not expect, so a call that never arrived does
  // not pass for one that delivered 0.
  int intSeen = -1;
  double doubleSeen = -1.0;
  std::wstring text, fieldText;
  // A non-null marker that is only compared, never followed, so a null stored by OnStartPage can
  // be told from no store.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
  BSTR* inputsToHand = nullptr;
};

// Reads back what StoreFirst wrote for either element type; a variant element that holds no double
// gives -1.0, which differs from the 9.0 the tests look for.
double FirstAsDouble(SAFEARRAY* array) {
  LONG at[2] = {0, 0};
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  if (vt == VT_R8) {
    double value = 0;
    SafeArrayGetElement(array, at, &value);
    return value;
  }
  Variant value;
  SafeArrayGetElement(array, at, &value);
  return V_VT(&value) == VT_R8 ? V_R8(&value) : -1.0;
}

// Drives InvokeFromTypeInfo with real type information and the recording object. Googletest builds
// a new fixture for each test, so settings on fake_ last through the loops of one test but do not
// reach the next.
class InvokeArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_NONE, library.out()), S_OK);
    ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IMatrix, dispatch.out()), S_OK);
    HREFTYPE href = 0;
    // For a dual interface, index -1 leads from the dispatch view to the vtable view of the same
    // interface. Its function descriptions show the HRESULT return and the retval parameters as
    // the C++ methods declare them.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(href, info_.out()), S_OK);
  }

  // Arguments in their natural order; rgvarg gets them last first, as hosts pass them.
  HRESULT Call(DISPID id, std::vector<VARIANT>* args, VARIANT* result = nullptr,
               EXCEPINFO* excep = nullptr, WORD flags = DISPATCH_METHOD) {
    // Copies the VARIANT structures bit by bit in reverse, so {a, b, c} becomes {c, b, a}. Strings
    // and arrays inside them stay owned by the test's variables, which must outlive the call.
    rgvarg_.assign(args->rbegin(), args->rend());
    DISPPARAMS params = {rgvarg_.data(), nullptr, static_cast<UINT>(rgvarg_.size()), 0};
    // No argument list here is this long, so 99 left after the call means that no position was
    // reported, whereas 0 is a real position.
    argErr_ = 99;
    return tarnix::InvokeFromTypeInfo(static_cast<IMatrix*>(&fake_), info_.get(), id, flags,
                                      &params, result, excep, &argErr_);
  }
  // The rgvarg entry of the natural argument `index`.
  VARIANT* Passed(size_t index) { return &rgvarg_[rgvarg_.size() - 1 - index]; }

  ComPtr<ITypeInfo> info_;
  RecordingMatrix fake_;
  std::vector<VARIANT> rgvarg_;
  UINT argErr_ = 99;
};

// Owns one safe array and the variables a script would hold it in.
struct ScriptArray {
  // Makes either a 2 by 3 array or one with 3 elements. The element type is kept as well, because
  // each form below has to build its variant type from it.
  explicit ScriptArray(VARTYPE element, bool twoDimensional = false)
      : array(twoDimensional ? MakeArray(element, {2, 3}) : MakeArray(element, {3})) {
    element_ = element;
  }
  // The sole owner of the array frees it here. The variants made below only borrow it, so none of
  // them may be cleared.
  ~ScriptArray() { SafeArrayDestroy(array); }
  // Fixed and Dynamic both fill the member variable and return a reference to it, so one object
  // can stand in for one of these forms at a time and must outlive the call.
  VARIANT Fixed() {  // Dim a(n): the variable refers to the array
    V_VT(&variable) = VT_BYREF | VT_ARRAY | element_;
    V_ARRAYREF(&variable) = &array;
    return ByRefVariant(&variable);
  }
  VARIANT Dynamic() {  // ReDim a(n) or Array(...): the variable holds the array
    V_VT(&variable) = VT_ARRAY | element_;
    V_ARRAY(&variable) = array;
    return ByRefVariant(&variable);
  }
  // The array pointer sits in the argument itself, so the only slot the method can be given is the
  // one in rgvarg.
  VARIANT ByValue() {
    VARIANT v;
    V_VT(&v) = VT_ARRAY | element_;
    V_ARRAY(&v) = array;
    return v;
  }
  // Refers to the array slot directly, with no script variable in between.
  VARIANT Reference() {
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_ARRAY | element_;
    V_ARRAYREF(&v) = &array;
    return v;
  }
  SAFEARRAY* array;
  // A plain VARIANT without a destructor: in the Dynamic form it holds the same array pointer, and
  // clearing it would destroy the array a second time.
  VARIANT variable;
  VARTYPE element_;
};

enum class Form { kFixed, kDynamic, kByValue, kReference };

// Runs two methods, two element types and four forms of the first argument, 16 calls in all. The
// other arrays keep one form each, so every call mixes forms.
TEST_F(InvokeArguments, ArraysReachTheMethodInTheCallersOwnSlot) {
  for (DISPID method : {1 /* ComputeMatrix: double */, 3 /* ComputeMatrixEx: VARIANT */}) {
    for (VARTYPE element : {VT_VARIANT, VT_R8}) {
      for (Form form : {Form::kFixed, Form::kDynamic, Form::kByValue, Form::kReference}) {
        SCOPED_TRACE(testing::Message() << "method " << method << " element " << element
                                        << " form " << static_cast<int>(form));
        ScriptArray input(element, true), targets(element), weights(element), forecast(element);
        VARIANT first = form == Form::kFixed     ? input.Fixed()
                        : form == Form::kDynamic ? input.Dynamic()
                        : form == Form::kByValue ? input.ByValue()
                                                 : input.Reference();
        Variant count, r2;
        std::vector<VARIANT> args = {first,
                                     targets.Dynamic(),
                                     weights.Fixed(),
                                     ByRefVariant(&count),
                                     ByRefVariant(&r2),
                                     forecast.Reference()};
        fake_.calls = 0;
        ASSERT_EQ(Call(method, &args), S_OK);
        ASSERT_EQ(fake_.calls, 1);
        // The slot that should arrive depends on the form: the array member for Fixed and
        // Reference, the field inside the script variable for Dynamic, and the rgvarg entry for
        // ByValue.
        SAFEARRAY** expected = form == Form::kFixed     ? &input.array
                               : form == Form::kDynamic ? &V_ARRAY(&input.variable)
                               : form == Form::kByValue ? &V_ARRAY(Passed(0))
                                                        : &input.array;
        EXPECT_EQ(fake_.arrays[0], expected);
        EXPECT_EQ(*fake_.arrays[0], input.array);  // the array itself, whatever its type
        EXPECT_EQ(fake_.arrays[1], &V_ARRAY(&targets.variable));
        EXPECT_EQ(fake_.arrays[2], &weights.array);
        EXPECT_EQ(fake_.arrays[3], &forecast.array);
        EXPECT_EQ(FirstAsDouble(input.array), 9.0);  // the store landed in the caller's array
      }
    }
  }
}

// ComputeMatrixEx reads and writes both scalars, so each case checks the value that went in and
// then the 42 and 2.5 that came out.
TEST_F(InvokeArguments, ScalarReferencesAreCoercedAndWrittenBack) {
  struct Case {
    const char* what;
    void (*setCount)(VARIANT*);
    void (*setR2)(VARIANT*);
    int countSeen;
    double r2Seen;
  } cases[] = {
      {"exact types", [](VARIANT* v) { SetI4(v, 3); }, [](VARIANT* v) { SetR8(v, 1.5); }, 3, 1.5},
      {"script integer and string", [](VARIANT* v) { SetI2(v, 3); },
       [](VARIANT* v) { SetString(v, L"1.5"); }, 3, 1.5},
      {"empty variables", [](VARIANT* v) { VariantClear(v); },
       [](VARIANT* v) { VariantClear(v); }, 0, 0.0},
      {"boolean and 32-bit float", [](VARIANT* v) {
         VariantClear(v);
         V_VT(v) = VT_BOOL;
         // VARIANT_TRUE is stored as -1, so the int parameter receives -1 and not 1.
         V_BOOL(v) = VARIANT_TRUE;
       },
       [](VARIANT* v) {
         VariantClear(v);
         V_VT(v) = VT_R4;
         // 0.25 has an exact binary form, so widening it from float to double allows an exact
         // comparison.
         V_R4(v) = 0.25f;
       },
       -1, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptArray input(VT_VARIANT, true), targets(VT_VARIANT), weights(VT_VARIANT),
        forecast(VT_VARIANT);
    Variant count, r2;
    c.setCount(&count);
    c.setR2(&r2);
    // Must be read before the call: afterwards count is VT_I4 in every case, and the pointer
    // checks would wrongly run for copies too.
    const bool exact = V_VT(&count) == VT_I4;
    std::vector<VARIANT> args = {input.Fixed(), targets.Fixed(), weights.Fixed(),
                                 ByRefVariant(&count), ByRefVariant(&r2), forecast.Fixed()};
    ASSERT_EQ(Call(3, &args), S_OK);
    EXPECT_EQ(fake_.intSeen, c.countSeen);
    EXPECT_EQ(fake_.doubleSeen, c.r2Seen);
    if (exact) {  // the method worked on the script's own variables
      EXPECT_EQ(static_cast<void*>(fake_.intPointer), static_cast<void*>(&V_I4(&count)));
      EXPECT_EQ(fake_.doublePointer, &V_R8(&r2));
    }
    // The variable takes the declared type along with the value: one that held the string 1.5 ends
    // as a double 2.5.
    ASSERT_EQ(V_VT(&count), VT_I4);
    EXPECT_EQ(V_I4(&count), 42);
    ASSERT_EQ(V_VT(&r2), VT_R8);
    EXPECT_EQ(V_R8(&r2), 2.5);
  }
}

TEST_F(InvokeArguments, ValuesAndCallerReferencesNeedNoWriteBack) {
  ScriptArray input(VT_VARIANT, true), targets(VT_VARIANT), weights(VT_VARIANT),
      forecast(VT_VARIANT);
  // Values, as a script passes expressions or o.M (x): the method sees them, the caller's
  // arguments stay as they were.
  Variant count, r2;
  SetI2(&count, 3);
  SetString(&r2, L"1.5");
  // count.v and r2.v are copied as plain structures, so the string is shared with r2, which still
  // owns and frees it.
  std::vector<VARIANT> args = {input.Fixed(), targets.Fixed(), weights.Fixed(), count.v, r2.v,
                               forecast.Fixed()};
  ASSERT_EQ(Call(3, &args), S_OK);
  EXPECT_EQ(fake_.intSeen, 3);
  EXPECT_EQ(fake_.doubleSeen, 1.5);
  // The entry still holds the short 3 although the method stored 42, so the conversion worked on a
  // separate copy.
  EXPECT_EQ(V_VT(Passed(3)), VT_I2);
  EXPECT_EQ(V_I2(Passed(3)), 3);

  // References of the declared type, as compiled clients pass them: used in place.
  int countValue = 5;
  double r2Value = 0.5;
  VARIANT countRef, r2Ref;
  V_VT(&countRef) = VT_BYREF | VT_I4;
  V_INTREF(&countRef) = &countValue;
  V_VT(&r2Ref) = VT_BYREF | VT_R8;
  V_R8REF(&r2Ref) = &r2Value;
  args = {input.Fixed(), targets.Fixed(), weights.Fixed(), countRef, r2Ref, forecast.Fixed()};
  ASSERT_EQ(Call(3, &args), S_OK);
  // Equal addresses show that no temporary stood between the client's int and the method, which is
  // why 42 is in countValue without a write-back.
  EXPECT_EQ(fake_.intPointer, &countValue);
  EXPECT_EQ(fake_.doublePointer, &r2Value);
  EXPECT_EQ(countValue, 42);
  EXPECT_EQ(r2Value, 2.5);
}

TEST_F(InvokeArguments, OutOnlyParametersIgnoreWhatTheVariableHeld) {
  // ComputeMatrix's pCount and avgerror are out-parameters: a variable holding text that
  // is no number is fine, and receives the result.
  ScriptArray input(VT_R8, true), targets(VT_R8), weights(VT_R8), forecast(VT_R8);
  Variant count, average;
  SetString(&count, L"not a number");
  SetI4(&average, 7);
  std::vector<VARIANT> args = {input.Dynamic(), targets.Dynamic(), weights.Dynamic(),
                               ByRefVariant(&count), ByRefVariant(&average), forecast.Dynamic()};
  ASSERT_EQ(Call(1, &args), S_OK);
  // The method finds 0, the starting value of the copy, because the text is not converted for an
  // out-only parameter. The same kind of text for the in/out r2 is refused in
  // BadArgumentsAreRefusedWithTheirPosition.
  EXPECT_EQ(fake_.intSeen, 0);
  ASSERT_EQ(V_VT(&count), VT_I4);
  EXPECT_EQ(V_I4(&count), 42);
  ASSERT_EQ(V_VT(&average), VT_R8);
  EXPECT_EQ(V_R8(&average), 2.5);
}

// A copy of a variable goes back only when the method wrote it, whatever value it wrote;
// a variable of the declared type is written by the method itself, or not at all.
TEST_F(InvokeArguments, VariablesTakeOnlyWhatTheMethodWrote) {
  using Writes = RecordingMatrix::Writes;
  struct Case {
    const char* what;
    DISPID method;  // 1: out-only pCount and avgerror; 3: in/out pCount and r2
    Writes writes;
    void (*setCount)(VARIANT*);
    void (*setValue)(VARIANT*);
    // The types expected after the call. An unchanged type means that the copy was dropped, a
    // change to VT_I4 or VT_R8 that it was written back.
    VARTYPE countType, valueType;
    // Used only where the expected type is numeric; rows that expect a string leave 0 here, and
    // the string is compared on its own below.
    double countAfter, valueAfter;
  } cases[] = {
      {"out-only copies, not written", 1, Writes::kNone, [](VARIANT* v) { SetString(v, L"x"); },
       [](VARIANT* v) { VariantClear(v); }, VT_BSTR, VT_EMPTY, 0, 0},
      {"out-only copies, written with their starting value", 1, Writes::kZeroMarked,
       [](VARIANT* v) { SetString(v, L"x"); }, [](VARIANT* v) { VariantClear(v); }, VT_I4, VT_R8, 0,
       0},
      {"out-only variables of the declared types, not written", 1, Writes::kNone,
       [](VARIANT* v) { SetI4(v, 77); }, [](VARIANT* v) { SetR8(v, 0.5); }, VT_I4, VT_R8, 77, 0.5},
      {"in/out copies, not written", 3, Writes::kNone, [](VARIANT* v) { SetI2(v, 3); },
       [](VARIANT* v) { SetString(v, L"1.5"); }, VT_I2, VT_BSTR, 3, 0},
      {"in/out copies, written", 3, Writes::kZeroMarked, [](VARIANT* v) { SetI2(v, 3); },
       [](VARIANT* v) { SetString(v, L"1.5"); }, VT_I4, VT_R8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptArray input(VT_VARIANT, true), targets(VT_VARIANT), weights(VT_VARIANT),
        forecast(VT_VARIANT);
    Variant count, value;
    c.setCount(&count);
    c.setValue(&value);
    // Set for each row, since fake_ keeps the setting of the row before.
    fake_.writes = c.writes;
    std::vector<VARIANT> args = {input.Fixed(),        targets.Fixed(),      weights.Fixed(),
                                 ByRefVariant(&count), ByRefVariant(&value), forecast.Fixed()};
    ASSERT_EQ(Call(c.method, &args), S_OK);
    ASSERT_EQ(V_VT(&count), c.countType);
    ASSERT_EQ(V_VT(&value), c.valueType);
    // The check is chosen by the expected type, because a VARIANT's fields share storage and only
    // the one that matches its type has a meaning.
    if (c.countType == VT_I4) { EXPECT_EQ(V_I4(&count), c.countAfter); }
    if (c.countType == VT_I2) { EXPECT_EQ(V_I2(&count), c.countAfter); }
    if (c.valueType == VT_R8) { EXPECT_EQ(V_R8(&value), c.valueAfter); }
    if (c.countType == VT_BSTR) { EXPECT_STREQ(V_BSTR(&count), L"x"); }
    if (c.valueType == VT_BSTR) { EXPECT_STREQ(V_BSTR(&value), L"1.5"); }
  }
}

// Starts each row from six valid arguments and spoils one of them or the count, so the error can
// come only from that change.
TEST_F(InvokeArguments, BadArgumentsAreRefusedWithTheirPosition) {
  struct Case {
    const char* what;
    int badIndex;  // natural position of the bad argument, -1 for a count error
    HRESULT expected;
  };
  const Case cases[] = {
      {"text for r2", 4, DISP_E_TYPEMISMATCH},
      {"null for pCount", 3, DISP_E_TYPEMISMATCH},
      {"number for pTargets", 1, DISP_E_TYPEMISMATCH},
      {"empty variable for pInput", 0, DISP_E_TYPEMISMATCH},
      {"reference to an int for r2", 4, DISP_E_TYPEMISMATCH},
      {"dangling variable wrapper for pWgts", 2, DISP_E_TYPEMISMATCH},
      {"left-out pCount", 3, DISP_E_PARAMNOTOPTIONAL},
      {"five arguments", -1, DISP_E_BADPARAMCOUNT},
      {"seven arguments", 6, DISP_E_BADPARAMCOUNT},  // the surplus one is at fault
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptArray input(VT_VARIANT, true), targets(VT_VARIANT), weights(VT_VARIANT),
        forecast(VT_VARIANT);
    Variant count, r2, bad;
    SetI2(&count, 3);
    SetR8(&r2, 0.5);
    std::vector<VARIANT> args = {input.Fixed(), targets.Fixed(), weights.Fixed(),
                                 ByRefVariant(&count), ByRefVariant(&r2), forecast.Fixed()};
    // Declared outside the switch because args[4] may point to it until the call returns.
    int stray = 1;
    switch (c.badIndex) {
      case 4:
        // Two rows share position 4 and are told apart by the word "reference" in their
        // description, so rewording a row can change what it tests.
        if (std::string(c.what).find("reference") != std::string::npos) {
          V_VT(&args[4]) = VT_BYREF | VT_I4;
          V_INTREF(&args[4]) = &stray;
        } else {
          SetString(&r2, L"abc");
        }
        break;
      case 3:
        if (c.expected == DISP_E_PARAMNOTOPTIONAL) {
          // Automation's mark for an argument the caller left out: an error variant holding
          // DISP_E_PARAMNOTFOUND. It gets its own result, apart from a wrong type.
          V_VT(&args[3]) = VT_ERROR;
          V_ERROR(&args[3]) = DISP_E_PARAMNOTFOUND;
        } else {
          VariantClear(&count);
          V_VT(&count) = VT_NULL;
        }
        break;
      case 1:
        SetI4(&bad, 4);
        args[1] = bad.v;
        break;
      case 0:
        // bad was never filled here, so the array parameter gets a reference to an empty variable.
        args[0] = ByRefVariant(&bad);
        break;
      case 2:
        // The wrapper's pointer is null, so there is no variable to read; a type mismatch is
        // expected, not a crash.
        args[2] = ByRefVariant(nullptr);
        break;
      default:
        // Both count rows end here, as neither -1 nor 6 has a case of its own. The description
        // decides whether an argument is dropped or added.
        if (std::string(c.what) == "five arguments") {
          args.pop_back();
        } else {
          args.push_back(ByRefVariant(&bad));
        }
    }
    // Taken after the switch, because the null row has just changed the type to VT_NULL and that
    // is what must survive the call.
    const VARTYPE countType = V_VT(&count);
    fake_.calls = 0;
    EXPECT_EQ(Call(3, &args), c.expected);
    // All arguments are checked before the method runs, so a bad last one cannot leave a half-done
    // call behind.
    EXPECT_EQ(fake_.calls, 0);
    if (c.badIndex >= 0) {
      // The reported position counts in rgvarg order: natural argument 4 of six is 6 - 1 - 4 = 1,
      // and the surplus argument 6 of seven is 0.
      EXPECT_EQ(argErr_, args.size() - 1 - c.badIndex);
    }
    EXPECT_EQ(V_VT(&count), countType);  // nothing was written back
    if (countType == VT_I2) {
      EXPECT_EQ(V_I2(&count), 3);
    }
  }

  // Call never passes named arguments, so this part builds its own DISPPARAMS with one. It also
  // passes a null argument-error pointer, which the invoker has to accept.
  DISPID named = 0;
  ScriptArray input(VT_VARIANT, true);
  std::vector<VARIANT> one = {input.Fixed()};
  rgvarg_ = one;
  DISPPARAMS params = {rgvarg_.data(), &named, 1, 1};
  EXPECT_EQ(tarnix::InvokeFromTypeInfo(static_cast<IMatrix*>(&fake_), info_.get(), 3,
                                       DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(InvokeArguments, ReturnValuesArriveInTheResult) {
  Variant password;
  SetString(&password, L"secret");
  // CheckPassword takes two parameters in C++, but a caller passes only the first; the int it
  // answers with comes back as the call's result.
  std::vector<VARIANT> args = {ByRefVariant(&password)};
  Variant answer;
  ASSERT_EQ(Call(6, &args, &answer), S_OK);
  EXPECT_EQ(fake_.text, L"secret");
  ASSERT_EQ(V_VT(&answer), VT_I4);
  EXPECT_EQ(V_I4(&answer), 17);

  std::vector<VARIANT> none;
  Variant returned;
  // Script hosts often set both flags when they want a value, since the syntax does not tell a
  // method from a property read. A method must accept the pair.
  ASSERT_EQ(Call(7, &none, &returned, nullptr, DISPATCH_METHOD | DISPATCH_PROPERTYGET), S_OK);
  ASSERT_EQ(V_VT(&returned), VT_BSTR);
  EXPECT_STREQ(V_BSTR(&returned), L"none");
  EXPECT_EQ(Call(7, &none), S_OK);  // no result wanted: nothing leaks, nothing breaks

  // AutoSelect hands out a pointer to a string: a copy of the string, or Empty for null.
  Variant symbol, days, field, rSquared;
  SetString(&symbol, L"IBM");
  SetI2(&days, 5);
  SetString(&field, L"Close");
  SetR8(&rSquared, 0.5);
  BSTR list = SysAllocString(L"1,3");
  // The first pass hands out the address of list, the second a null pointer, which must give Empty
  // without being followed.
  for (BSTR* handed : {&list, static_cast<BSTR*>(nullptr)}) {
    fake_.inputsToHand = handed;
    args = {ByRefVariant(&symbol), ByRefVariant(&days), ByRefVariant(&field),
            ByRefVariant(&rSquared)};
    Variant inputs;
    ASSERT_EQ(Call(5, &args, &inputs), S_OK);
    if (handed == nullptr) {
      EXPECT_EQ(V_VT(&inputs), VT_EMPTY);
    } else {
      ASSERT_EQ(V_VT(&inputs), VT_BSTR);
      EXPECT_STREQ(V_BSTR(&inputs), L"1,3");
      // A different address shows that the result has its own string, so list is still the test's
      // to free below.
      EXPECT_NE(V_BSTR(&inputs), list);
    }
  }
  SysFreeString(list);
}

TEST_F(InvokeArguments, ByValueAndInputParametersAreCoerced) {
  Variant symbol, days, field, rSquared;
  SetI4(&symbol, 25);  // a number where a string is declared
  SetString(&days, L"12");
  SetString(&field, L"Close");
  SetR8(&rSquared, 0.5);
  std::vector<VARIANT> args = {ByRefVariant(&symbol), ByRefVariant(&days), ByRefVariant(&field),
                               ByRefVariant(&rSquared)};
  ASSERT_EQ(Call(5, &args), S_OK);
  EXPECT_EQ(fake_.text, L"25");
  EXPECT_EQ(fake_.intSeen, 12);
  EXPECT_EQ(fake_.fieldText, L"Close");
  EXPECT_EQ(V_VT(&symbol), VT_I4);  // an in-parameter is never written back
  EXPECT_EQ(V_VT(&days), VT_BSTR);

  // A string variable reaches a BSTR* parameter as the variable's own string.
  SetString(&symbol, L"IBM");
  args = {ByRefVariant(&symbol), ByRefVariant(&days), ByRefVariant(&field),
          ByRefVariant(&rSquared)};
  ASSERT_EQ(Call(5, &args), S_OK);
  // With a matching type no temporary is made: the method gets the address of the string field
  // inside the variable.
  EXPECT_EQ(fake_.bstrPointer, &V_BSTR(&symbol));

  // Objects for the IUnknown* of OnStartPage: as they are, Nothing as null.
  ReleaseLog log;
  PageObjects page(&log);
  FakeScriptingContext context(&page);
  Variant object;
  V_VT(&object) = VT_DISPATCH;
  V_DISPATCH(&object) = &context;
  // Gives the variant a reference of its own, as storing the raw pointer takes none.
  context.AddRef();
  // The same object goes in once through a reference to the variable and once directly as a value.
  for (VARIANT arg : {ByRefVariant(&object), object.v}) {
    std::vector<VARIANT> one = {arg};
    // Cleared on each pass, so the address left by the first form cannot satisfy the check for the
    // second.
    fake_.unknown = nullptr;
    ASSERT_EQ(Call(0x60020000, &one), S_OK);
    EXPECT_EQ(static_cast<void*>(fake_.unknown), static_cast<void*>(&context));
  }
  EXPECT_EQ(context.Borrowed(), 1);  // only the variant's own reference
  Variant nothing;
  V_VT(&nothing) = VT_DISPATCH;
  V_DISPATCH(&nothing) = nullptr;
  std::vector<VARIANT> one = {ByRefVariant(&nothing)};
  ASSERT_EQ(Call(0x60020000, &one), S_OK);
  EXPECT_EQ(fake_.unknown, nullptr);
  Variant number;
  // A number cannot become an object, so the call is refused, and the only argument is at position
  // 0.
  SetI4(&number, 1);
  one = {ByRefVariant(&number)};
  EXPECT_EQ(Call(0x60020000, &one), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr_, 0u);
}

TEST_F(InvokeArguments, FailingMethodGivesAnExceptionWithItsResult) {
  ScriptArray input(VT_VARIANT, true), targets(VT_VARIANT), weights(VT_VARIANT),
      forecast(VT_VARIANT);
  Variant count, r2;
  SetI2(&count, 3);
  SetR8(&r2, 0.5);
  // Stays set for the calls that follow, so each of them fails until the result is replaced
  // further down.
  fake_.result = E_FAIL;
  std::vector<VARIANT> args = {input.Fixed(), targets.Fixed(), weights.Fixed(),
                               ByRefVariant(&count), ByRefVariant(&r2), forecast.Fixed()};
  EXCEPINFO excep = {};
  // The dispatch result says only that an exception happened; the method's own HRESULT travels in
  // scode.
  EXPECT_EQ(Call(3, &args, nullptr, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_FAIL);
  EXPECT_EQ(excep.wCode, 0);
  // Without an error object from the method, the interface name from the type information serves
  // as the source.
  EXPECT_STREQ(excep.bstrSource, L"IMatrix");
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  ASSERT_EQ(V_VT(&count), VT_I4);  // what the method stored still reaches the variable
  EXPECT_EQ(V_I4(&count), 42);

  // The method's own error object fills the EXCEPINFO and is taken from the thread.
  fake_.errorDescription = L"ComputeMatrixEx: what went wrong.";
  args = {input.Fixed(),        targets.Fixed(),   weights.Fixed(),
          ByRefVariant(&count), ByRefVariant(&r2), forecast.Fixed()};
  // The strings of the first call are already freed, so the structure is emptied before it is used
  // again.
  excep = {};
  EXPECT_EQ(Call(3, &args, nullptr, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_FAIL);
  EXPECT_EQ(excep.wCode, 0);
  EXPECT_STREQ(excep.bstrSource, L"Fake.Source");
  EXPECT_STREQ(excep.bstrDescription, L"ComputeMatrixEx: what went wrong.");
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  IErrorInfo* left = nullptr;
  // GetErrorInfo answers S_FALSE when the thread holds no error object, so the invoker has taken
  // it and a later caller cannot mistake it for its own.
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
  if (left != nullptr) left->Release();

  // An error object the thread held from before the call is not this call's failure.
  fake_.errorDescription = nullptr;
  // Plants an old error object while the method itself reports none; the source must then be the
  // interface name again, not Stale.Source.
  tarnix::ReportError(E_FAIL, IID_IMatrix, L"Stale.Source", L"an earlier failure");
  excep = {};
  EXPECT_EQ(Call(3, &args, nullptr, &excep), DISP_E_EXCEPTION);
  EXPECT_STREQ(excep.bstrSource, L"IMatrix");
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);

  fake_.result = E_OUTOFMEMORY;
  args = {input.Fixed(), targets.Fixed(), weights.Fixed(), ByRefVariant(&count),
          ByRefVariant(&r2), forecast.Fixed()};
  EXPECT_EQ(Call(3, &args), E_OUTOFMEMORY);  // no EXCEPINFO to carry it: returned as it is
}

TEST_F(InvokeArguments, UnknownMembersAndKinds) {
  std::vector<VARIANT> none;
  // No member has the id 8. The next line asks for DISPID_VALUE, which is 0, the default member,
  // and the interface has none.
  EXPECT_EQ(Call(8, &none), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(DISPID_VALUE, &none), DISP_E_MEMBERNOTFOUND);
  // The id exists, as ReturnPassword, but it is a method, so a property write finds nothing to
  // match.
  EXPECT_EQ(Call(7, &none, nullptr, nullptr, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(fake_.calls, 0);
  // The counterpart to the refusals: OnEndPage takes no arguments and is reached by the same
  // helper, so the zero count above is not due to a broken setup.
  EXPECT_EQ(Call(0x60020001, &none), S_OK);
  EXPECT_EQ(fake_.calls, 1);
}

}  // namespace
}  // namespace frame_test
