#include "server/type_library_registration.h"

#include "server/registrar.h"

#include <new>

namespace tarnix {

namespace {

size_t FileNameStart(const std::wstring& path) {
  size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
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

// A loaded type library, released on every way out.
class LibraryHeld {
 public:
  LibraryHeld() = default;
  ~LibraryHeld() {
    if (library_ != nullptr) library_->Release();
  }
  LibraryHeld(const LibraryHeld&) = delete;
  LibraryHeld& operator=(const LibraryHeld&) = delete;
  ITypeLib** out() { return &library_; }
  ITypeLib* get() const { return library_; }

 private:
  ITypeLib* library_ = nullptr;
};

HRESULT RegisterLibrary(HMODULE module) {
  LibraryHeld library;
  std::wstring path;
  HRESULT hr = LoadModuleTypeLibrary(module, library.out(), &path);
  if (FAILED(hr)) return hr;
  BSTR fullPath = SysAllocString(path.c_str());
  BSTR helpDir = nullptr;
  try {
    helpDir = SysAllocString(HelpDirectoryOf(path).c_str());
  } catch (...) {
    SysFreeString(fullPath);
    throw;
  }
  if (fullPath == nullptr || helpDir == nullptr) {
    hr = E_OUTOFMEMORY;
  } else {
    hr = RegisterTypeLib(library.get(), fullPath, helpDir);
  }
  SysFreeString(fullPath);
  SysFreeString(helpDir);
  return hr;
}

void UnregisterLibrary(HMODULE module) {
  LibraryHeld library;
  std::wstring path;
  if (FAILED(LoadModuleTypeLibrary(module, library.out(), &path))) return;
  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(library.get()->GetLibAttr(&attr))) {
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
    library.get()->ReleaseTLibAttr(attr);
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
