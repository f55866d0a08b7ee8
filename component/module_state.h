// The per-thread module state and its save/switch/restore guard.
//
// Each thread has a pointer to the module state that is current for it. Every computing
// method of the component, and the engine routines it runs, makes the component module's
// own state current for its duration and puts the caller's back on every way out.
#pragma once

namespace tarnix {

struct ModuleState {
  const char* name;
};

// The component module's own static state.
ModuleState& ComponentModuleState();

// The calling thread's current module state (null until something switched it).
ModuleState* CurrentModuleState();

// Saves the calling thread's current state, makes `state` current, restores on exit.
class ModuleStateGuard {
 public:
  explicit ModuleStateGuard(ModuleState& state);
  ~ModuleStateGuard();
  ModuleStateGuard(const ModuleStateGuard&) = delete;
  ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

 private:
  ModuleState* saved_;
};

}  // namespace tarnix
