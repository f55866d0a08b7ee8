// VARIANTs on their way in and out of a caller's arrays: the work VARIANT, the
// conversion of a VARIANT to double, and setting a VARIANT to a double or an integer.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>

namespace tarnix {

// A VARIANT that a method owns for its whole call: empty when made, cleared on every
// way out. A failure to clear it on the way out is not reported.
class WorkVariant {
 public:
  WorkVariant() { VariantInit(&value_); }
  ~WorkVariant() { VariantClear(&value_); }
  WorkVariant(const WorkVariant&) = delete;
  WorkVariant& operator=(const WorkVariant&) = delete;

  VARIANT& get() { return value_; }

  // Empties it now; raises ConversionError when the clear fails.
  void Clear();

 private:
  VARIANT value_;
};

// A VT_R8 VARIANT gives its value. Anything else is coerced into a temporary with
// VariantChangeType(…, 0, VT_R8) by the platform's standard rules (Empty 0.0, booleans
// −1.0 and 0.0, numeric strings by the user locale); a coercion that fails, and a failed
// clear of the temporary, raise ConversionError with the platform's HRESULT. Null and
// strings that do not read as numbers raise.
double VariantToDouble(const VARIANT& value);

// Sets `work` to a double: a VT_R8 or VT_DATE VARIANT keeps its type and takes the value;
// anything else is cleared and becomes VT_R8. A failed clear raises ConversionError.
void SetDouble(VARIANT& work, double value);

// Sets `work` to a 32-bit integer: VT_I4 and VT_ERROR keep their type and take the value,
// VT_BOOL keeps its type and becomes true for any value but 0; anything else is cleared
// and becomes VT_I4. A failed clear raises ConversionError.
void SetInt32(VARIANT& work, std::int32_t value);

}  // namespace tarnix
