/*
 * Backs the frame tests with the DLL, called through its real exports, plus VARIANT, safe array
 * and registry helpers. CreateMatrix asks GetFactory for the class object, which goes through the
 * one TarnixDll kept by Built; the first such call loads the library and resolves its exports. A
 * failed load ends the program, while COM calls hand their HRESULT back to the test. Snapshot
 * flattens a registry tree into a map, so two states can be compared directly.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>

namespace frame_test {

std::wstring DllPath() { return WindowsPath(TARNIX_DLL_PATH); }
std::wstring TypeLibraryPath() { return WindowsPath(TARNIX_TLB_PATH); }

std::wstring GuidString(REFGUID guid) {
  wchar_t text[64];
  StringFromGUID2(guid, text, 64);
  return text;
}

TarnixDll TarnixDll::Load(const std::wstring& path) {
  TarnixDll dll;
  dll.module = LoadLibraryW(path.c_str());
  if (dll.module == nullptr) {
    std::fprintf(stderr, "cannot load %ls: %lu\n", path.c_str(), GetLastError());
    std::abort();
  }
  // The result is an untyped pointer, which each call below casts to the type of the member it
  // fills, so the signatures are declared only in TarnixDll.
  auto find = [&](const char* name) {
    FARPROC proc = GetProcAddress(dll.module, name);
    if (proc == nullptr) {
      std::fprintf(stderr, "export %s missing\n", name);
      std::abort();
    }
    return reinterpret_cast<void*>(proc);
  };
  dll.canUnloadNow = reinterpret_cast<decltype(dll.canUnloadNow)>(find("DllCanUnloadNow"));
  dll.getClassObject = reinterpret_cast<decltype(dll.getClassObject)>(find("DllGetClassObject"));
  dll.registerServer = reinterpret_cast<decltype(dll.registerServer)>(find("DllRegisterServer"));
  dll.unregisterServer =
      reinterpret_cast<decltype(dll.unregisterServer)>(find("DllUnregisterServer"));
  return dll;
}

TarnixDll& TarnixDll::Built() {
  // Initialised on the first call and shared from then on. TarnixDll has no destructor, so copying
  // or destroying one does not unload the module.
  static TarnixDll dll = Load(DllPath());
  return dll;
}

std::wstring TarnixDll::ModulePath() const {
  wchar_t path[MAX_PATH * 2];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 2);
  return std::wstring(path, length);
}

void SetI2(VARIANT* v, SHORT value) {
  // VariantClear reads the old type to release the old content, so `v` must be initialised before
  // any of these setters runs.
  VariantClear(v);
  V_VT(v) = VT_I2;
  V_I2(v) = value;
}

void SetI4(VARIANT* v, LONG value) {
  VariantClear(v);
  V_VT(v) = VT_I4;
  V_I4(v) = value;
}

void SetR8(VARIANT* v, double value) {
  VariantClear(v);
  V_VT(v) = VT_R8;
  V_R8(v) = value;
}

void SetString(VARIANT* v, const wchar_t* text) {
  VariantClear(v);
  V_VT(v) = VT_BSTR;
  V_BSTR(v) = SysAllocString(text);
}

VARIANT ByRefVariant(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  // Only the pointer is stored: `target` must outlive the wrapper, and clearing the wrapper leaves
  // the target's content alone.
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = target;
  return v;
}

SAFEARRAY* MakeArray(VARTYPE element, std::initializer_list<ULONG> counts) {
  std::vector<SAFEARRAYBOUND> bounds;
  // Each bound is an element count and a lower bound, so {3, 2} gives subscripts 0..2 and 0..1.
  for (ULONG count : counts) bounds.push_back({count, 0});
  return SafeArrayCreate(element, static_cast<UINT>(bounds.size()), bounds.data());
}

HRESULT GetFactory(IClassFactory** factory) {
  return TarnixDll::Built().getClassObject(CLSID_Matrix, IID_IClassFactory,
                                           reinterpret_cast<void**>(factory));
}

HRESULT CreateMatrix(IMatrix** matrix) {
  *matrix = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = GetFactory(factory.out());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IMatrix, reinterpret_cast<void**>(matrix));
}

bool KeyExists(const std::wstring& path, HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ReadString(const std::wstring& path, const wchar_t* name, std::wstring* value, HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  wchar_t buffer[2048];
  DWORD type = 0;
  // One character is held back for the terminator written below: at most 4094 bytes arrive, and
  // 4094 / 2 = 2047 is the last index.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  LONG result =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return false;
  buffer[size / sizeof(wchar_t)] = L'\0';
  *value = buffer;
  return true;
}

namespace {

// Records the values of `key`, then descends into its subkeys with a longer prefix. The `|<key>`
// entry stands for the key itself, so one without values or subkeys still shows up in a
// comparison.
void SnapshotInto(HKEY key, const std::wstring& prefix, std::map<std::wstring, std::wstring>* out) {
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    BYTE data[4096];
    DWORD nameLength = 512;
    DWORD dataSize = sizeof(data) - 2;
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
      break;
    std::wstring text;
    if (type == REG_SZ) {
      text.assign(reinterpret_cast<wchar_t*>(data), dataSize / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
    } else if (type == REG_DWORD) {
      text = L"dword:" + std::to_wstring(*reinterpret_cast<DWORD*>(data));
    } else {
      text = L"type:" + std::to_wstring(type);
    }
    (*out)[prefix + L"|" + name] = text;
  }
  (*out)[prefix + L"|<key>"] = L"";
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD nameLength = 512;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      SnapshotInto(child, prefix + L"\\" + name, out);
      RegCloseKey(child);
    }
  }
}

}  // namespace

std::map<std::wstring, std::wstring> Snapshot(const std::wstring& path, HKEY root) {
  std::map<std::wstring, std::wstring> out;
  HKEY key = nullptr;
  // A missing key yields an empty map, whereas an existing but empty one yields its `|<key>`
  // entry.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  SnapshotInto(key, path, &out);
  RegCloseKey(key);
  return out;
}

void DeleteTree(const std::wstring& path, HKEY root) { RegDeleteTreeW(root, path.c_str()); }

}  // namespace frame_test
