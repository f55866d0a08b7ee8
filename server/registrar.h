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
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "server/registry_script.h"

namespace tarnix {

// S_OK, or DISP_E_EXCEPTION when the script cannot be parsed (nothing is written then) or
// a key can neither be opened nor created or a value not be set (after the take-back).
// Removal mode ignores what it cannot remove and returns S_OK for any script it can parse.
// Exhausted memory gives E_OUTOFMEMORY, before anything is written.
HRESULT ApplyRegistryScript(const std::wstring& script,
                            const std::vector<ScriptReplacement>& replacements,
                            bool registerMode);

// The full path of a loaded module; a Win32-facility HRESULT when it cannot be read.
HRESULT ModuleFilePath(HMODULE module, std::wstring* path);

// Loads the script resource `id` of type "REGISTRY" from the module's file (opened as a
// data file), replaces %MODULE% by the module's path with its single quotes doubled, and
// applies it. A module file or resource that cannot be loaded gives the system error in
// the Win32 facility, and nothing is written; so does exhausted memory (E_OUTOFMEMORY).
HRESULT UpdateRegistryFromResource(HMODULE module, UINT id, bool registerMode);

}  // namespace tarnix
