// Records what every method call of a DLL test left behind (codes, scalars, the cells of
// the arrays, the trace file's size and checksum), one line per call, in the file that
// the environment variable TARNIX_RESULTS names, so that the results of the i686 and the
// x86-64 build of the same tests can be compared call by call. Only calls made on the
// test program's main thread are recorded (the order of other threads' calls is not
// fixed). Without TARNIX_RESULTS nothing is recorded.
#pragma once

#include "method_table.h"

namespace tarnix_test {

// The same table, each call recorded after it returns.
MethodTable Recorded(MethodTable table, const char* route);

}  // namespace tarnix_test
