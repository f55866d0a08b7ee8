// MatrixForecast: the caller's two vectors described once, checked, read, and one forecast.
#include <cstdint>
#include <new>
#include <string>

#include "component/matrix_methods.h"
#include "component/method_arguments.h"
#include "component/method_messages.h"
#include "component/module_state.h"
#include "component/com/array_descriptions.h"
#include "component/com/output_writes.h"
#include "component/com/raised_errors.h"
#include "component/com/variant_conversion.h"
#include "component/table/described_table.h"
#include "component/vector_argument.h"
#include "engine/regression.h"

namespace tarnix {

namespace {

constexpr const wchar_t* M = L"MatrixForecast";

// The input values (pInput) and the weights (pWgts), each described with the length the
// call needs.
struct ForecastVectors {
  DescribedTable arrays[2];
  // Entry i is the length that arrays[i] must have. The count is 64-bit, so one weight more than
  // the largest int still fits.
  std::uint64_t lengths[2];
};

// Each vector there, of doubles or VARIANTs, and long enough for `count` input values.
HRESULT CheckVectors(const ForecastVectors& vectors, int count) {
  for (int i = 0; i < 2; ++i) {
    const DescribedTable& v = vectors.arrays[i];
    if (VectorArgument::Accepts(v, vectors.lengths[i])) continue;
    // The order of the tests picks the message: a missing array comes first, then an implausible
    // descriptor, and only then are the element type and the length reported.
    return MatrixFailure(E_FAIL, [&] {
      if (v.facts().array() == nullptr) {
        return NoArrayMessage(M, v, L"an array of doubles or VARIANTs");
      }
      if (!v.facts().plausible()) return MalformedArrayMessage(M, v);
      const ElementKind kind = v.facts().elementType().kind;
      if (kind != ElementKind::kDouble && kind != ElementKind::kVariant) {
        return ElementTypeMessage(M, v, L"doubles or VARIANTs");
      }
      return ShortArrayMessage(M, v,
                               L"cols = " + std::to_wstring(count) + L" needs " +
                                   std::to_wstring(vectors.lengths[i]));
    });
  }
  return S_OK;
}

// Locks both vectors, then reads each (VARIANTs by the conversion rules).
HRESULT LockAndLoad(const ForecastVectors& vectors, VectorArgument* (&arguments)[2],
                    VARIANT& work) {
  // Both arrays are locked before either is read, because converting a VARIANT that holds an
  // object can run the caller's code, and a locked safe array cannot be resized or destroyed by
  // it.
  for (int i = 0; i < 2; ++i) {
    const HRESULT hr = arguments[i]->Lock();
    if (FAILED(hr)) {
      return MatrixFailure(hr, [&] { return LockMessage(M, vectors.arrays[i], hr); });
    }
  }
  for (int i = 0; i < 2; ++i) {
    const HRESULT hr = ReadOrRefuse(M, vectors.arrays[i], [&] { arguments[i]->Load(work); });
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// The shared members stay unnamed because the forecast uses none of them. That is why
// CMatrix::MatrixForecast calls this without the compute lock; code that starts using them here
// would need that lock.
HRESULT MatrixForecastMethod(MatrixMembers&, SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                             double* forecast) {
  WorkVariant work;
  if (cols == nullptr) {
    return MatrixFailure(
        E_POINTER, [] { return NullPointerMessage(M, L"cols", L"the number of input values"); });
  }
  if (forecast == nullptr) {
    return MatrixFailure(
        E_POINTER, [] { return NullPointerMessage(M, L"forecast", L"a double for the forecast"); });
  }
  const int count = *cols;
  // Zero and negative counts become 0, since casting a negative int directly would give a huge
  // length. With cols = -2 the lengths are 0 and 1, while messages and LinearForecast still get
  // -2.
  const std::uint64_t inputs = count > 0 ? static_cast<std::uint64_t>(count) : 0;

  ForecastVectors vectors;
  vectors.arrays[0].DescribeArray(ArrayOf(pInput), L"pInput");
  vectors.arrays[1].DescribeArray(ArrayOf(pWgts), L"pWgts");
  vectors.lengths[0] = inputs;
  // One weight more than there are inputs: cols = 3 needs 3 values and 4 weights.
  vectors.lengths[1] = inputs + 1;
  HRESULT hr = CheckVectors(vectors, count);
  if (FAILED(hr)) return hr;
  try {
    VectorArgument x(vectors.arrays[0], static_cast<std::size_t>(inputs));
    VectorArgument w(vectors.arrays[1], static_cast<std::size_t>(inputs + 1));
    VectorArgument* arguments[2] = {&x, &w};
    if (FAILED(hr = LockAndLoad(vectors, arguments, work.get()))) return hr;
    double result = 0.0;
    {
      // Made current again after the loading, whose conversions may have run other code; the inner
      // block ends it before the output is written.
      ModuleStateGuard state(ComponentModuleState());
      LinearForecast(x.data(), count, w.data(), result);
    }
    // The caller's double is written only here, so a call that failed earlier leaves it as it was.
    WriteOutput(forecast, result);
    return S_OK;
  } catch (const std::bad_alloc&) {
    // x and w are already destroyed when a handler runs; inputs is declared outside the try block,
    // so the message can still use it.
    return MatrixFailure(E_OUTOFMEMORY, [&] {
      return MemoryMessage(M, L"while reading " + CountOf(inputs, L"input value"));
    });
  } catch (...) {
    return MatrixFailure(E_FAIL,
                         [] { return std::wstring(M) + L": the forecast failed unexpectedly."; });
  }
}

}  // namespace tarnix
