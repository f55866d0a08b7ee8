// The errors that travel as exceptions inside the computing methods. Each method has one
// catch-all around its body that turns all of them into its own failure report; none
// leaves the module.
//
//   FetchError       a strict element fetch failed (the platform call's HRESULT)
//   ConversionError  a VARIANT could not be converted to double, or a clear failed
//   std::bad_alloc   memory ran out
#pragma once

#include <windows.h>

namespace tarnix {

struct FetchError {
  HRESULT hr;
};

struct ConversionError {
  HRESULT hr;
};

// The HRESULT that the error in flight carries: E_OUTOFMEMORY for exhausted memory,
// E_FAIL for anything else unknown. Call only inside a catch block.
HRESULT RaisedErrorCode() noexcept;

}  // namespace tarnix
