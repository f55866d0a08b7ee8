// Results handed to a caller as safe arrays of VARIANT, the arrays every script language
// can index (VBScript cannot index VT_ARRAY|VT_R8; JScript reads them through VBArray).
// Numbers are VT_R8; a value that does not exist (NaN inside the component) is Null; a
// cell with no value at all (a row left out of a fit) is Empty.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <new>

#include "engine/scope_exit.h"

namespace tarnix {

// `v` becomes the number, or Null for NaN.
inline void SetNumberOrNull(VARIANT& v, double value) {
  if (value != value) {
    V_VT(&v) = VT_NULL;
  } else {
    V_VT(&v) = VT_R8;
    V_R8(&v) = value;
  }
}

// A 1-D array of `count` VARIANTs from subscript `lower` (all Empty), or a 2-D array of
// rows × columns (lower bounds `lower` and 0). Raises std::bad_alloc when it cannot be
// made.
SAFEARRAY* MakeVariantVector(std::size_t count, LONG lower = 0);
SAFEARRAY* MakeVariantMatrix(std::size_t rows, std::size_t columns, LONG rowLower = 0);

// Fills an array made above through its data: cell(i) for a vector, cell(i, j) for a
// matrix (i the first subscript's position), then hands it to `out` as
// VT_ARRAY|VT_VARIANT. The array is destroyed when filling raises.
template <typename Fill>
void ReturnArray(SAFEARRAY* array, VARIANT* out, Fill fill) {
  VARIANT* cells = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&cells)))) {
    SafeArrayDestroy(array);
    throw std::bad_alloc();
  }
  {
    ScopeExit destroy([array] { SafeArrayDestroy(array); });
    const ScopeExit unaccess([array] { SafeArrayUnaccessData(array); });
    fill(cells);
    destroy.Dismiss();
  }
  V_VT(out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(out) = array;
}

}  // namespace tarnix
