// The application object's base and the DLL's start and stop around it.
//
// A small stand-in for the class library's application object: it records the module's
// instance handle at start-up and offers the InitInstance/ExitInstance pair that the
// module's own application object overrides. Process attach makes the module's own
// state current, checks that working memory can be had, records the instance and runs
// InitInstance (ExitInstance when that fails); process detach runs ExitInstance, again
// with the module's state current. The caller's state is restored afterwards.
#pragma once

#include <windows.h>

namespace tarnix {

class CApplicationBase {
 public:
  explicit CApplicationBase(const char* name = nullptr);
  virtual ~CApplicationBase();
  CApplicationBase(const CApplicationBase&) = delete;
  CApplicationBase& operator=(const CApplicationBase&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();

  // The application layer's own unload answer: it holds no objects of its own, so S_OK,
  // provided the module's own state is current for the calling thread (it is S_FALSE
  // otherwise, as a caller that forgot to switch gets no promise).
  HRESULT CanUnloadNow() const;

  // The module's instance handle, recorded at process attach.
  HINSTANCE Instance() const { return instance_; }
  // The application's name: null for this module.
  const char* AppName() const { return appName_; }

  // The one application object of the module.
  static CApplicationBase* Current();

  // DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH.
  static BOOL ProcessAttach(HINSTANCE instance);
  static void ProcessDetach();

 private:
  HINSTANCE instance_ = nullptr;
  const char* appName_;
  bool started_ = false;
};

}  // namespace tarnix
