// Where the traced fits write their trace: the string value TraceFile under
// HKEY_CURRENT_USER\Software\Tarnix, else under HKEY_LOCAL_MACHINE\Software\Tarnix (each
// in the registry view of the process's bitness). A value names the file (environment
// references of an expandable string are expanded); an empty value turns the trace off;
// without a value (or with one that is not a string) the trace goes to "C:\Fadd.txt".
// Read once per call; nothing about it ever fails a fit.
#pragma once

#include <memory>
#include <string>

#include "component/win32_trace_file.h"

namespace tarnix {

extern const wchar_t kTraceSettingKey[];    // Software\Tarnix
extern const wchar_t kTraceSettingValue[];  // TraceFile

struct TraceLocation {
  bool enabled = true;
  std::wstring path = kDefaultTracePath;
};

TraceLocation ReadTraceLocation();

// The trace file of one call, or null when the setting turns the trace off.
std::unique_ptr<Win32TraceFile> OpenableTraceFile();

}  // namespace tarnix
