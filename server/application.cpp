#include "server/application.h"

#include "component/module_state.h"

namespace tarnix {

namespace {
CApplicationBase* g_application = nullptr;
}  // namespace

CApplicationBase::CApplicationBase(const char* name) : appName_(name) {
  g_application = this;
}

CApplicationBase::~CApplicationBase() {
  if (g_application == this) g_application = nullptr;
}

BOOL CApplicationBase::InitInstance() { return TRUE; }

int CApplicationBase::ExitInstance() { return 0; }

HRESULT CApplicationBase::CanUnloadNow() const {
  return CurrentModuleState() == &ComponentModuleState() ? S_OK : S_FALSE;
}

CApplicationBase* CApplicationBase::Current() { return g_application; }

BOOL CApplicationBase::ProcessAttach(HINSTANCE instance) {
  ModuleStateGuard state(ComponentModuleState());
  HLOCAL probe = LocalAlloc(LMEM_FIXED, 0x2000);
  if (probe == nullptr) return FALSE;
  LocalFree(probe);
  CApplicationBase* app = Current();
  if (app == nullptr) return FALSE;
  app->instance_ = instance;
  app->started_ = true;
  if (!app->InitInstance()) {
    app->ExitInstance();
    app->started_ = false;
    return FALSE;
  }
  return TRUE;
}

void CApplicationBase::ProcessDetach() {
  ModuleStateGuard state(ComponentModuleState());
  CApplicationBase* app = Current();
  if (app == nullptr || !app->started_) return;
  app->started_ = false;
  app->ExitInstance();
}

}  // namespace tarnix
