#include "server/registry_views.h"

#include <objbase.h>

namespace tarnix {

REGSAM OtherRegistryView() {
  if (sizeof(void*) == 8) return KEY_WOW64_32KEY;
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) return KEY_WOW64_64KEY;
  return 0;
}

bool ClassRegisteredInView(const GUID& clsid, REGSAM view) {
  const std::wstring path = L"CLSID\\" + RegistryGuidString(clsid) + L"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::wstring RegistryGuidString(const GUID& guid) {
  wchar_t text[40] = {};
  const int length = StringFromGUID2(guid, text, 40);
  return std::wstring(text, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

}  // namespace tarnix
