// The instance creator of the class Matrix: a plain CMatrix when no controlling unknown
// is given, an aggregated one inside a wrapper that is the aggregate's inner unknown
// otherwise.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace tarnix {

// A new object that does not provide `riid` is destroyed at once, and the query's result
// is returned; the module's lock count is then where it was.
HRESULT CreateMatrixInstance(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace tarnix
