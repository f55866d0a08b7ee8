// The registry views of a machine that runs programs of both bitnesses. A registration of
// one bitness lives in its own view; keys that both views share stay while the
// registration of the other bitness still needs them.
#pragma once

#include <windows.h>

#include <string>

namespace tarnix {

// The view of the other bitness as a flag for the registry calls: KEY_WOW64_32KEY in a
// 64-bit process, KEY_WOW64_64KEY in a 32-bit process on 64-bit Windows, 0 where there
// is no other view (32-bit Windows).
REGSAM OtherRegistryView();

// True when HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 exists in `view`.
bool ClassRegisteredInView(const GUID& clsid, REGSAM view);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper case, as the registry holds GUIDs.
std::wstring RegistryGuidString(const GUID& guid);

}  // namespace tarnix
