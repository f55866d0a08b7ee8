// The COM references that the component and the server hold: Microsoft::WRL::ComPtr as
// mingw-w64 ships it (wrl/client.h), the same in both toolchains. A reference held in a
// ComPtr is released on every way out; no code here calls Release by hand.
//
// How a reference gets in and out:
//   - ComPtr<T> p(raw), p = raw: adds a reference of its own;
//   - p.GetAddressOf() (when empty) or p.ReleaseAndGetAddressOf(): an out-parameter that a
//     call fills with a reference the pointer then owns (QueryInterface, a property get);
//   - Adopt(raw): takes over a reference that `raw` already carries, adding none;
//   - p.CopyTo(&out): hands the caller a reference of its own; p.Detach(): hands over
//     this one; p.Reset(): lets it go now (the pointer is null before the release runs);
//   - a.Swap(b): exchanges two references without touching either count.
// Two members of mingw-w64's ComPtr do not do what the documented ComPtr does, so the
// code uses neither: Attach adds a reference (the documented one takes over one; use
// Adopt), and the move assignment copies (the source keeps its reference until it goes;
// use Swap).
#pragma once

#include <windows.h>
#include <wrl/client.h>

namespace tarnix {

using Microsoft::WRL::ComPtr;

// A ComPtr that owns the reference `held` carries (null gives an empty pointer).
template <typename T>
ComPtr<T> Adopt(T* held) {
  ComPtr<T> pointer;
  *pointer.GetAddressOf() = held;
  return pointer;
}

}  // namespace tarnix
