/*
 * Reads the trace setting from the registry and turns it into a file object for one call.
 * ReadTraceLocation asks the user's root first and the machine's root only when ReadSetting
 * returns false; the defaults of TraceLocation stand when neither answers. OpenableTraceFile then
 * gives null for a disabled trace.
 */
#include "component/trace_location.h"

#include <windows.h>

#include <vector>

namespace tarnix {

const wchar_t kTraceSettingKey[] = L"Software\\Tarnix";
const wchar_t kTraceSettingValue[] = L"TraceFile";

namespace {

// The setting under one root: false when it holds no string value TraceFile.
bool ReadSetting(HKEY root, TraceLocation& location) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kTraceSettingKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  bool found = false;
  DWORD type = 0, bytes = 0;
  LONG status = RegQueryValueExW(key, kTraceSettingValue, nullptr, &type, nullptr, &bytes);
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes < 0x10000u * 2) {
    // The first query gives the size in bytes: 10 bytes make a buffer of 6 characters, of which
    // the second query may fill 5, so the last stays zero.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    status = RegQueryValueExW(key, kTraceSettingValue, nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &size);
    // The value can change between the two queries, so status and type are checked again.
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // A stored string need not end in a zero: the buffer holds one more than it.
      std::wstring value(text.data());
      if (type == REG_EXPAND_SZ && !value.empty()) {
        const DWORD needed = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
        if (needed > 0) {
          std::vector<wchar_t> expanded(needed, L'\0');
          if (ExpandEnvironmentStringsW(value.c_str(), expanded.data(), needed) > 0) {
            value = expanded.data();
          }
        }
      }
      // An empty string still counts as found, so a user's empty value turns the trace off without
      // the machine's root being asked.
      location.enabled = !value.empty();
      location.path = location.enabled ? value : std::wstring();
      found = true;
    }
  }
  RegCloseKey(key);
  return found;
}

}  // namespace

TraceLocation ReadTraceLocation() {
  TraceLocation location;
  try {
    if (!ReadSetting(HKEY_CURRENT_USER, location)) ReadSetting(HKEY_LOCAL_MACHINE, location);
  } catch (...) {
    location = TraceLocation();  // out of memory while reading: the default place
  }
  return location;
}

std::unique_ptr<Win32TraceFile> OpenableTraceFile() {
  TraceLocation location = ReadTraceLocation();
  if (!location.enabled) return nullptr;
  return std::make_unique<Win32TraceFile>(std::move(location.path));
}

}  // namespace tarnix
