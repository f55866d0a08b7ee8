#include "server/object_map.h"

#include "Tarnix_h.h"
#include "server/class_factory.h"
#include "component/matrix_creation.h"
#include "server/registrar.h"

namespace tarnix {

namespace {

HRESULT UpdateMatrixRegistry(BOOL registerMode) {
  return UpdateRegistryFromResource(Module().ResourceInstance(), kMatrixRegistryScript,
                                    registerMode != FALSE);
}

// Null: the module's own DllRegisterServer registers the class.
const char* MatrixObjectDescription() { return nullptr; }

// Null: the class declares no component categories.
const void* MatrixCategoryMap() { return nullptr; }

void MatrixStartStop(bool) {}

ObjectMapEntry g_objectMap[] = {
    {&CLSID_Matrix, &UpdateMatrixRegistry, &ClassFactory::Create, &CreateMatrixInstance, nullptr,
     &MatrixObjectDescription, &MatrixCategoryMap, &MatrixStartStop},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ObjectMapEntry* TarnixObjectMap() { return g_objectMap; }

}  // namespace tarnix
