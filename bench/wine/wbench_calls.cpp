// What one call costs around the computation, under Wine: MatrixForecast of one input
// value (the cheapest method that reads arrays) called as the method function, through
// the IMatrix table and through IDispatch, when it succeeds and when it fails with its
// error object, and what reading that error object costs the caller.
//
//   wbench_calls.exe
//
// The table adds the module-state switch and the error-object bookkeeping (the thread's
// error object cleared, or set with its description); IDispatch adds the argument rewrite
// and, on failure, the move of the error object into the EXCEPINFO. The program registers
// the built DLL for IDispatch and removes the registration at its end.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "component/matrix_methods.h"
#include "component/module_state.h"
#include "tarnix_dll.h"
#include "wine_timing.h"

namespace {

using tarnix_bench::Time;

constexpr int kCalls = 20000;

SAFEARRAY* Doubles(int count, double value) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, count);
  for (LONG i = 0; i < count; ++i) SafeArrayPutElement(a, &i, &value);
  return a;
}

VARIANT ArrayRef(SAFEARRAY** slot) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_ARRAY | VT_R8;
  V_ARRAYREF(&v) = slot;
  return v;
}

struct Call {
  SAFEARRAY* input = Doubles(1, 3.0);
  SAFEARRAY* weights;
  int cols = 1;
  double forecast = 0.0;
  explicit Call(int weightCount) : weights(Doubles(weightCount, 0.5)) {}
  ~Call() {
    SafeArrayDestroy(input);
    SafeArrayDestroy(weights);
  }
};

// Nanoseconds per call of `body`, the fastest of repeated runs of kCalls calls.
template <class F>
double PerCall(F body) {
  return Time([&] {
           for (int i = 0; i < kCalls; ++i) body();
         }) /
         kCalls * 1e9;
}

}  // namespace

int main() {
  IMatrix* matrix = tarnix_bench::NewMatrix();
  HMODULE dll = GetModuleHandleW(tarnix_bench::WindowsPath(TARNIX_DLL_PATH).c_str());
  using Export = HRESULT(STDAPICALLTYPE*)();
  auto registerServer = reinterpret_cast<Export>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
  auto unregisterServer = reinterpret_cast<Export>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllUnregisterServer")));
  if (registerServer == nullptr || FAILED(registerServer())) {
    std::fprintf(stderr, "cannot register %s\n", TARNIX_DLL_PATH);
    return 1;
  }

  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"MatrixForecast");
  matrix->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);

  std::printf("MatrixForecast with one input value, ns per call (%d calls per run)\n\n", kCalls);
  std::printf("%-10s %12s %12s %12s\n", "outcome", "function", "table", "IDispatch");
  for (int weightCount : {2, 1}) {  // 2 weights succeed; 1 is short of cols + 1 and fails
    Call c(weightCount);
    tarnix::MatrixMembers members;
    const double direct = PerCall([&] {
      tarnix::ModuleStateGuard state(tarnix::ComponentModuleState());
      tarnix::MatrixForecastMethod(members, &c.input, &c.cols, &c.weights, &c.forecast);
    });
    const double table =
        PerCall([&] { matrix->MatrixForecast(&c.input, &c.cols, &c.weights, &c.forecast); });
    const double dispatch = PerCall([&] {
      VARIANT args[4];
      V_VT(&args[0]) = VT_BYREF | VT_R8;  // rgvarg runs last argument first
      V_R8REF(&args[0]) = &c.forecast;
      args[1] = ArrayRef(&c.weights);
      V_VT(&args[2]) = VT_BYREF | VT_I4;
      V_I4REF(&args[2]) = reinterpret_cast<LONG*>(&c.cols);
      args[3] = ArrayRef(&c.input);
      DISPPARAMS params{args, nullptr, 4, 0};
      EXCEPINFO excep{};
      UINT argErr = 0;
      matrix->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                     &excep, &argErr);
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
    });
    std::printf("%-10s %12.0f %12.0f %12.0f\n", weightCount == 2 ? "succeeds" : "fails", direct,
                table, dispatch);
  }

  // A compiled client's reading of the error object after a failed call through the table.
  Call failing(1);
  const double read = PerCall([&] {
    matrix->MatrixForecast(&failing.input, &failing.cols, &failing.weights, &failing.forecast);
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
      BSTR description = nullptr;
      info->GetDescription(&description);
      SysFreeString(description);
      info->Release();
    }
  });
  std::printf("\nfailed table call and GetErrorInfo with its description: %.0f ns\n", read);

  matrix->Release();
  unregisterServer();
  return 0;
}
