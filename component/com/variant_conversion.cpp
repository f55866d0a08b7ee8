/*
 * Moves numbers between VARIANTs and plain C++ types, turning a failed platform call into a
 * ConversionError with its HRESULT. The setters overwrite in place where the present type can hold
 * the number; otherwise they clear first, so that a string or object the VARIANT owns is freed
 * before its type tag changes.
 */
#include "component/com/variant_conversion.h"

#include "component/com/raised_errors.h"

namespace tarnix {

void WorkVariant::Clear() {
  const HRESULT hr = VariantClear(&value_);
  if (FAILED(hr)) throw ConversionError{hr};
}

double VariantToDouble(const VARIANT& value) {
  if (V_VT(&value) == VT_R8) return V_R8(&value);
  VARIANT temporary;
  VariantInit(&temporary);
  HRESULT hr = VariantChangeType(&temporary, const_cast<VARIANT*>(&value), 0, VT_R8);
  if (FAILED(hr)) {
    VariantClear(&temporary);
    throw ConversionError{hr};
  }
  // Read before the clear, which leaves the temporary empty.
  const double result = V_R8(&temporary);
  hr = VariantClear(&temporary);
  if (FAILED(hr)) throw ConversionError{hr};
  return result;
}

void SetDouble(VARIANT& work, double value) {
  if (V_VT(&work) == VT_R8) {
    V_R8(&work) = value;
  } else if (V_VT(&work) == VT_DATE) {
    V_DATE(&work) = value;
  } else {
    const HRESULT hr = VariantClear(&work);
    if (FAILED(hr)) throw ConversionError{hr};
    V_VT(&work) = VT_R8;
    V_R8(&work) = value;
  }
}

void SetInt32(VARIANT& work, std::int32_t value) {
  if (V_VT(&work) == VT_I4) {
    V_I4(&work) = value;
  } else if (V_VT(&work) == VT_ERROR) {
    V_ERROR(&work) = value;
  } else if (V_VT(&work) == VT_BOOL) {
    // A value of 5 is stored as VARIANT_TRUE, which is -1, not as 5.
    V_BOOL(&work) = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    const HRESULT hr = VariantClear(&work);
    if (FAILED(hr)) throw ConversionError{hr};
    V_VT(&work) = VT_I4;
    V_I4(&work) = value;
  }
}

}  // namespace tarnix
