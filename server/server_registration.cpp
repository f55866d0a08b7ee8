#include "server/server_registration.h"

#include "server/server_module.h"
#include "server/type_library_registration.h"

namespace tarnix {

HRESULT RegisterServer() {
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

HRESULT UnregisterServer() {
  ServerModule& module = Module();
  for (ObjectMapEntry* entry = module.ObjectMap(); entry != nullptr && entry->clsid != nullptr;
       ++entry) {
    if (entry->objectDescription != nullptr && entry->objectDescription() != nullptr) continue;
    entry->updateRegistry(FALSE);
  }
  UnregisterModuleTypeLibrary(module.TypeLibInstance());
  return S_OK;
}

}  // namespace tarnix
