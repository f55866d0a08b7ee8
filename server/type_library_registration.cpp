#include "server/type_library_registration.h"

#include <cwchar>
#include <new>

#include "component/com/com_ptr.h"
#include "engine/scope_exit.h"
#include "server/registrar.h"
#include "server/registry_views.h"

namespace tarnix {

namespace {

size_t FileNameStart(const std::wstring& path) {
  size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

const wchar_t* PlatformKeyName(SYSKIND kind) {
  switch (kind) {
    case SYS_WIN16: return L"win16";
    case SYS_WIN32: return L"win32";
    case SYS_WIN64: return L"win64";
    default: return L"mac";
  }
}

// TypeLib\{library}\<major>.<minor>\<locale>, as the platform names the registration's keys.
std::wstring LocaleKeyPath(const TLIBATTR& attr) {
  wchar_t tail[64];
  std::swprintf(tail, sizeof(tail) / sizeof(tail[0]), L"\\%x.%x\\%lx",
                static_cast<unsigned>(attr.wMajorVerNum), static_cast<unsigned>(attr.wMinorVerNum),
                static_cast<unsigned long>(attr.lcid));
  return L"TypeLib\\" + RegistryGuidString(attr.guid) + tail;
}

// True when the library is also registered for a platform other than this module's: a
// build of the other bitness registered beside this one still needs the library's key.
bool OtherPlatformRegistered(const TLIBATTR& attr) {
  HKEY locale = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, LocaleKeyPath(attr).c_str(), 0, KEY_READ, &locale) !=
      ERROR_SUCCESS) {
    return false;
  }
  bool other = false;
  wchar_t name[64];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof(name) / sizeof(name[0]);
    if (RegEnumKeyExW(locale, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    if (CompareStringOrdinal(name, -1, PlatformKeyName(attr.syskind), -1, TRUE) != CSTR_EQUAL) {
      other = true;
      break;
    }
  }
  RegCloseKey(locale);
  return other;
}

// Takes back this module's part of a library registration that another platform's
// registration shares: its platform entry, and the interface keys of this registry view
// that name the library.
void RemoveOwnPlatformRegistration(ITypeLib* library, const TLIBATTR& attr) {
  const std::wstring platform = LocaleKeyPath(attr) + L"\\" + PlatformKeyName(attr.syskind);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, platform.c_str());
  const std::wstring libraryId = RegistryGuidString(attr.guid);
  const UINT count = library->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    TYPEKIND kind;
    if (FAILED(library->GetTypeInfoType(i, &kind)) ||
        (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)) {
      continue;
    }
    ComPtr<ITypeInfo> info;
    if (FAILED(library->GetTypeInfo(i, info.GetAddressOf()))) continue;
    TYPEATTR* type = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&type))) {
      const std::wstring key = L"Interface\\" + RegistryGuidString(type->guid);
      wchar_t named[64] = {};
      LONG size = sizeof(named);
      if (RegQueryValueW(HKEY_CLASSES_ROOT, (key + L"\\TypeLib").c_str(), named, &size) ==
              ERROR_SUCCESS &&
          CompareStringOrdinal(named, -1, libraryId.c_str(), -1, TRUE) == CSTR_EQUAL) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
      }
      info->ReleaseTypeAttr(type);
    }
  }
}

}  // namespace

std::wstring TypeLibraryFallbackPath(const std::wstring& modulePath) {
  const size_t start = FileNameStart(modulePath);
  const size_t dot = modulePath.rfind(L'.');
  if (dot == std::wstring::npos || dot < start) return modulePath + L".tlb";
  return modulePath.substr(0, dot) + L".tlb";
}

std::wstring HelpDirectoryOf(const std::wstring& path) { return path.substr(0, FileNameStart(path)); }

HRESULT LoadModuleTypeLibrary(HMODULE module, ITypeLib** library, std::wstring* loadedFrom) {
  *library = nullptr;
  std::wstring path;
  HRESULT hr = ModuleFilePath(module, &path);
  if (FAILED(hr)) return hr;
  // REGKIND_NONE: loading never registers anything by itself.
  hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
  if (FAILED(hr)) {
    path = TypeLibraryFallbackPath(path);
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
    if (FAILED(hr)) return hr;
  }
  loadedFrom->swap(path);  // allocates nothing, so the loaded library cannot be lost
  return S_OK;
}

namespace {

HRESULT RegisterLibrary(HMODULE module) {
  ComPtr<ITypeLib> library;
  std::wstring path;
  HRESULT hr = LoadModuleTypeLibrary(module, library.GetAddressOf(), &path);
  if (FAILED(hr)) return hr;
  BSTR fullPath = SysAllocString(path.c_str());
  BSTR helpDir = nullptr;
  const ScopeExit freeStrings([&] {
    SysFreeString(fullPath);
    SysFreeString(helpDir);
  });
  helpDir = SysAllocString(HelpDirectoryOf(path).c_str());
  if (fullPath == nullptr || helpDir == nullptr) return E_OUTOFMEMORY;
  return RegisterTypeLib(library.Get(), fullPath, helpDir);
}

void UnregisterLibrary(HMODULE module) {
  ComPtr<ITypeLib> library;
  std::wstring path;
  if (FAILED(LoadModuleTypeLibrary(module, library.GetAddressOf(), &path))) return;
  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(library->GetLibAttr(&attr)) && OtherPlatformRegistered(*attr)) {
    RemoveOwnPlatformRegistration(library.Get(), *attr);
    library->ReleaseTLibAttr(attr);
  } else if (attr != nullptr) {
    using UnRegisterFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
    HMODULE oleaut = LoadLibraryA("oleaut32.dll");
    if (oleaut != nullptr) {
      auto unregister = reinterpret_cast<UnRegisterFunction>(
          reinterpret_cast<void*>(GetProcAddress(oleaut, "UnRegisterTypeLib")));
      if (unregister != nullptr) {
        unregister(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                   attr->syskind);
      }
      FreeLibrary(oleaut);
    }
    library->ReleaseTLibAttr(attr);
  }
}

}  // namespace

HRESULT RegisterModuleTypeLibrary(HMODULE module) {
  try {
    return RegisterLibrary(module);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterModuleTypeLibrary(HMODULE module) {
  try {
    UnregisterLibrary(module);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tarnix
