#include "server/server_registration.h"

#include "server/server_module.h"
#include "server/type_library_registration.h"

#include <new>

namespace tarnix {

namespace {

HRESULT RegisterAll() {
  ServerModule& module = Module();
  for (ObjectMapEntry* entry = module.ObjectMap(); entry != nullptr && entry->clsid != nullptr;
       ++entry) {
    if (entry->objectDescription != nullptr && entry->objectDescription() != nullptr) continue;
    HRESULT hr = entry->updateRegistry(TRUE);
    if (FAILED(hr)) return hr;
    // The class declares no component categories (its category map is null).
  }
  return RegisterModuleTypeLibrary(module.TypeLibInstance());
}

// Every failure of a removal step is ignored, but exhausted memory is reported: the step
// then removed nothing, which no caller may take for a removal.
HRESULT UnregisterAll() {
  ServerModule& module = Module();
  bool outOfMemory = false;
  for (ObjectMapEntry* entry = module.ObjectMap(); entry != nullptr && entry->clsid != nullptr;
       ++entry) {
    if (entry->objectDescription != nullptr && entry->objectDescription() != nullptr) continue;
    if (entry->updateRegistry(FALSE) == E_OUTOFMEMORY) outOfMemory = true;
  }
  if (UnregisterModuleTypeLibrary(module.TypeLibInstance()) == E_OUTOFMEMORY) outOfMemory = true;
  return outOfMemory ? E_OUTOFMEMORY : S_OK;
}

// No exception leaves an export: exhausted memory is E_OUTOFMEMORY, anything else
// E_UNEXPECTED.
template <typename Body>
HRESULT Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

HRESULT RegisterServer() { return Guarded(RegisterAll); }

HRESULT UnregisterServer() { return Guarded(UnregisterAll); }

}  // namespace tarnix
