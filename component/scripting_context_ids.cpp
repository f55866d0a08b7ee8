// The interface identifiers of the script page host's scripting context and page objects,
// which no import library defines: defined here, once for the module.
#include <initguid.h>
#include <asptlb.h>
