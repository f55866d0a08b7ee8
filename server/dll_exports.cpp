// The four exports of the in-process server.
#include <windows.h>
#include <objbase.h>

#include "component/module_state.h"
#include "server/application.h"
#include "server/server_module.h"
#include "server/server_registration.h"

using tarnix::Module;

// S_OK only when the application layer agrees and nothing holds a module lock: no living
// object or connection-point enumerator, no client reference to a class object and no
// LockServer(TRUE) without its LockServer(FALSE).
STDAPI DllCanUnloadNow() {
  tarnix::ModuleStateGuard state(tarnix::ComponentModuleState());
  tarnix::CApplicationBase* app = tarnix::CApplicationBase::Current();
  HRESULT appAnswer = app != nullptr ? app->CanUnloadNow() : S_OK;
  return appAnswer == S_OK && Module().LockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return Module().GetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return tarnix::RegisterServer(); }

STDAPI DllUnregisterServer() { return tarnix::UnregisterServer(); }
