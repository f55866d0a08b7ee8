// Calls the installed Tarnix.Matrix from another apartment: the object is made in this
// thread's single-threaded apartment and handed to a thread of the multithreaded
// apartment, which gets a proxy and forecasts one observation through it. The proxy and stub
// come from the type library that the Interface key of IMatrix names, so this fails when
// those keys are missing or wrong. Prints "apartment call: <forecast>" and exits 0.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "Tarnix_h.h"

namespace {

struct Call {
  IStream* stream = nullptr;
  HRESULT hr = E_FAIL;
  bool proxied = false;
  IMatrix* original = nullptr;
  double forecast = 0;
};

SAFEARRAY* Doubles(ULONG first, ULONG second = 0) {
  SAFEARRAYBOUND bounds[2] = {{first, 0}, {second, 0}};
  return SafeArrayCreate(VT_R8, second ? 2 : 1, bounds);
}

DWORD WINAPI Worker(void* arg) {
  Call& call = *static_cast<Call*>(arg);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMatrix* proxy = nullptr;
  call.hr = CoGetInterfaceAndReleaseStream(call.stream, IID_IMatrix,
                                           reinterpret_cast<void**>(&proxy));
  if (SUCCEEDED(call.hr)) {
    call.proxied = proxy != call.original;
    // MatrixForecast takes only [in] arrays, which the marshaller copies to the object.
    // (ComputeMatrix declares its result arrays [out]: across apartments they reach the
    // object as null arrays, and the call fails.)
    SAFEARRAY* input = Doubles(2);
    SAFEARRAY* weights = Doubles(3);
    const double x[] = {2, 5}, w[] = {1, 2, 3};
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(input, &i, const_cast<double*>(&x[i]));
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(weights, &i, const_cast<double*>(&w[i]));
    int cols = 2;
    call.hr = proxy->MatrixForecast(&input, &cols, &weights, &call.forecast);
    SafeArrayDestroy(input);
    SafeArrayDestroy(weights);
    proxy->Release();
  }
  CoUninitialize();
  return 0;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CLSID clsid;
  IMatrix* matrix = nullptr;
  HRESULT hr = CLSIDFromProgID(L"Tarnix.Matrix", &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMatrix,
                          reinterpret_cast<void**>(&matrix));
  if (FAILED(hr)) {
    std::printf("creating Tarnix.Matrix failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  Call call;
  call.original = matrix;
  hr = CoMarshalInterThreadInterfaceInStream(IID_IMatrix, matrix, &call.stream);
  if (FAILED(hr)) {
    std::printf("marshalling IMatrix failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  HANDLE thread = CreateThread(nullptr, 0, Worker, &call, 0, nullptr);
  // The calls from the other apartment arrive as messages to this one: serve them.
  DWORD index = 0;
  CoWaitForMultipleHandles(0, INFINITE, 1, &thread, &index);
  CloseHandle(thread);
  matrix->Release();
  CoUninitialize();
  if (FAILED(call.hr)) {
    std::printf("the call from the other apartment failed: 0x%08lX\n",
                static_cast<unsigned long>(call.hr));
    return 1;
  }
  std::printf("apartment call%s: %.6f\n", call.proxied ? "" : " without a proxy",
              call.forecast);
  return 0;
}
