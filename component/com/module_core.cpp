#include "component/com/module_core.h"

#include <new>

namespace tarnix {

ModuleCore& ComModule() {
  static ModuleCore core;
  return core;
}

void ModuleCore::Start() {
  lockCount_ = 0;
  terminationList_ = nullptr;
  InitializeCriticalSection(&typeInfoLock_);
  lockReady_ = true;
}

void ModuleCore::Stop() {
  if (lockReady_) {
    DeleteCriticalSection(&typeInfoLock_);
    lockReady_ = false;
  }
  // Module stop runs on the single thread of process detach: no lock is needed here.
  while (terminationList_ != nullptr) {
    TerminationNode* node = terminationList_;
    terminationList_ = node->next;
    node->callback(node->argument);
    delete node;
  }
}

HRESULT ModuleCore::AddTerminationCallback(TerminationCallback callback, DWORD_PTR argument) {
  TerminationNode* node = new (std::nothrow) TerminationNode{callback, argument, nullptr};
  if (node == nullptr) return E_OUTOFMEMORY;
  EnterTypeInfoLock();
  node->next = terminationList_;
  terminationList_ = node;
  LeaveTypeInfoLock();
  return S_OK;
}

}  // namespace tarnix
