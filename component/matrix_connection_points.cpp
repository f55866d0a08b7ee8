// IConnectionPointContainer of CMatrix: _IMatrixEvents is declared as the class's source
// interface, but nothing is ever fired, so the container holds no connection points.
#include "component/com/empty_connection_points.h"
#include "component/matrix_object.h"

#include <olectl.h>

namespace tarnix {

HRESULT CMatrix::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  return CreateEmptyConnectionPointEnum(ppEnum);
}

HRESULT CMatrix::FindConnectionPoint(REFIID, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = nullptr;
  return CONNECT_E_NOCONNECTION;
}

}  // namespace tarnix
