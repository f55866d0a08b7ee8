// The registrar: applies a registry script (registry_script.h) to the registry.
//
// Register mode opens each key or creates it, sets the values the script gives and keeps
// whatever else the key holds; a ForceRemove key is first deleted with everything under
// it, a Delete key is deleted. Removal mode deletes the named values and, from the
// innermost outwards, the named keys: a ForceRemove key with everything under it, never a
// NoRemove key, and any other key only once nothing the script does not name is left in
// it (no subkey, no value besides the default value the script gives it). When a block
// fails part way in register mode, the same block is applied in removal mode to take back
// what was written.
//
// On 64-bit Windows the registry has a view per bitness. Under HKEY_CLASSES_ROOT only the
// CLSID and Interface trees are kept per view; every other key there (ProgIDs, TypeLib)
// is one key that both views share. A scope says which view the script is applied in and
// which of the two kinds of keys it touches.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "server/registry_script.h"

namespace tarnix {

struct ScriptScope {
  REGSAM view = 0;            // 0: the process's own view; or KEY_WOW64_32KEY / KEY_WOW64_64KEY
  bool viewKeys = true;       // keys kept per view, and every key under roots other than HKCR
  bool sharedKeys = true;     // keys under HKCR that both views share
};

// True for a top-level key under HKEY_CLASSES_ROOT that each registry view keeps apart.
bool IsPerViewClassesKey(const std::wstring& name);

// S_OK, or DISP_E_EXCEPTION when the script cannot be parsed (nothing is written then) or
// a key can neither be opened nor created or a value not be set (after the take-back).
// Removal mode ignores what it cannot remove and returns S_OK for any script it can parse.
HRESULT ApplyRegistryScript(const std::wstring& script,
                            const std::vector<ScriptReplacement>& replacements,
                            bool registerMode, const ScriptScope& scope = {});

// The full path of a loaded module; a Win32-facility HRESULT when it cannot be read.
HRESULT ModuleFilePath(HMODULE module, std::wstring* path);

// Loads the script resource `id` of type "REGISTRY" from the module's file (opened as a
// data file), replaces %MODULE% by the module's path with its single quotes doubled, and
// applies it. A module file or resource that cannot be loaded gives the system error in
// the Win32 facility, and nothing is written.
HRESULT UpdateRegistryFromResource(HMODULE module, UINT id, bool registerMode,
                                   const ScriptScope& scope = {});

}  // namespace tarnix
