// The interface identifiers of the scripting context, which no import library defines.
#include <initguid.h>
#include <asptlb.h>
