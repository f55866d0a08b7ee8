// DllRegisterServer and DllUnregisterServer over the object map.
#pragma once

#include <windows.h>

namespace tarnix {

// Each class whose object description is null applies its registry script in register
// mode (the first failure ends registration with its result), then the type library is
// registered and its result returned.
HRESULT RegisterServer();

// Each such class applies its script in removal mode, then the type library is taken out
// of the registry; S_OK whatever fails, except exhausted memory (E_OUTOFMEMORY). Neither
// lets an exception out.
HRESULT UnregisterServer();

}  // namespace tarnix
