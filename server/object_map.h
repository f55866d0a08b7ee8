// The module's object map: one entry, for the class Matrix.
#pragma once

#include "server/server_module.h"

namespace tarnix {

// The registry script resource of the class Matrix.
constexpr UINT kMatrixRegistryScript = 102;

ObjectMapEntry* TarnixObjectMap();

}  // namespace tarnix
