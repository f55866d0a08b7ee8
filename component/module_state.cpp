/*
 * Keeps one current-state pointer per thread; nested guards must end in reverse order, since each
 * restores the pointer it found.
 */
#include "component/module_state.h"

namespace tarnix {

namespace {
thread_local ModuleState* t_current = nullptr;
}  // namespace

ModuleState& ComponentModuleState() {
  static ModuleState state{"Tarnix"};
  return state;
}

ModuleState* CurrentModuleState() { return t_current; }

ModuleStateGuard::ModuleStateGuard(ModuleState& state) : saved_(t_current) { t_current = &state; }

ModuleStateGuard::~ModuleStateGuard() { t_current = saved_; }

}  // namespace tarnix
