#include "server/tarnix_app.h"

#include "Tarnix_h.h"
#include "server/object_map.h"
#include "server/server_module.h"

namespace tarnix {

// The one application object; static construction makes it before DLL_PROCESS_ATTACH
// reaches DllMain, static destruction ends it after DLL_PROCESS_DETACH.
CTarnixApp theApp;

BOOL CTarnixApp::InitInstance() {
  Module().Start(TarnixObjectMap(), Instance(), &LIBID_TARNIXLib);
  return CApplicationBase::InitInstance();
}

int CTarnixApp::ExitInstance() {
  Module().Stop();
  return CApplicationBase::ExitInstance();
}

}  // namespace tarnix
