// An enumerator over no connection points, for a container that has none. Each
// enumerator holds one module lock for its lifetime.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace tarnix {

// Makes a new enumerator with one reference for the caller.
HRESULT CreateEmptyConnectionPointEnum(IEnumConnectionPoints** ppEnum);

}  // namespace tarnix
