// The few Windows types that the registry-script parser names, for host builds of the
// parser alone (the fuzzing build puts this folder on its include path). The root keys
// carry the platform's values, so a parsed script names the same roots as in the DLL.
#pragma once

#include <cstdint>

typedef std::uint32_t DWORD;
typedef struct HKEY__* HKEY;

#define TARNIX_ROOT_KEY(value) (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(static_cast<std::int32_t>(value))))
#define HKEY_CLASSES_ROOT TARNIX_ROOT_KEY(0x80000000)
#define HKEY_CURRENT_USER TARNIX_ROOT_KEY(0x80000001)
#define HKEY_LOCAL_MACHINE TARNIX_ROOT_KEY(0x80000002)
#define HKEY_USERS TARNIX_ROOT_KEY(0x80000003)
#define HKEY_PERFORMANCE_DATA TARNIX_ROOT_KEY(0x80000004)
#define HKEY_CURRENT_CONFIG TARNIX_ROOT_KEY(0x80000005)
#define HKEY_DYN_DATA TARNIX_ROOT_KEY(0x80000006)
