// The DLL entry point: start and stop of the application object.
#include <windows.h>

#include "server/application.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return tarnix::CApplicationBase::ProcessAttach(instance);
    case DLL_PROCESS_DETACH:
      tarnix::CApplicationBase::ProcessDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
