// CTarnixApp: the module's application object. Its start sets up the server module with
// the object map, the module's instance and the library GUID; its stop ends it.
#pragma once

#include "server/application.h"

namespace tarnix {

class CTarnixApp : public CApplicationBase {
 public:
  CTarnixApp() : CApplicationBase(nullptr) {}
  BOOL InitInstance() override;
  int ExitInstance() override;
};

}  // namespace tarnix
