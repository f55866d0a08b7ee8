// The generated Tarnix_h.h includes this header for its imported automation_base.idl;
// the real declarations of the automation base types come from the SDK headers.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
