// The cofactor expansion written out literally (a fresh minor per non-zero entry,
// expanded recursively), kept as the reference that the engine must match bit for bit.
#pragma once

#include "engine/row_matrix.h"

namespace tarnix::reference {

void LiteralDeterminant(const CRowMatrix& a, double& result);
int LiteralInvert(const CRowMatrix& a, CRowMatrix& inverse);

}  // namespace tarnix::reference
