// Registration of the type library that a module carries as its TYPELIB resource, with a
// ".tlb" file beside the module as the fallback.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace tarnix {

// The fallback path: the module path with its file name's extension replaced by ".tlb",
// or ".tlb" appended when the file name has none.
std::wstring TypeLibraryFallbackPath(const std::wstring& modulePath);

// The help directory of a path: the path cut after its last '\', '/' or ':'.
std::wstring HelpDirectoryOf(const std::wstring& path);

// Loads the module's type library from the module's own resources, else from the ".tlb"
// path; on failure the HRESULT of the second attempt.
HRESULT LoadModuleTypeLibrary(HMODULE module, ITypeLib** library, std::wstring* loadedFrom);

// Registers the module's type library; the HRESULT of the load or of RegisterTypeLib.
HRESULT RegisterModuleTypeLibrary(HMODULE module);

// Takes the module's type library out of the registry; failures are ignored. While the
// library is also registered for another platform (the build of the other bitness), only
// this module's platform entry and this view's interface keys go.
void UnregisterModuleTypeLibrary(HMODULE module);

}  // namespace tarnix
