// Shared pieces of the frame tests: the DLL under test and its exports, small owners for
// COM pointers, VARIANTs and safe arrays, and registry reading.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Tarnix_h.h"
#include "fixtures/wine_path.h"

namespace frame_test {

// A path given by the build (Unix form) as the Windows path Wine maps it to.
using tarnix_fixtures::WindowsPath;
std::wstring DllPath();
std::wstring TypeLibraryPath();
std::wstring GuidString(REFGUID guid);

// A loaded Tarnix.dll and its four exports.
struct TarnixDll {
  HMODULE module = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
  HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;

  // Loads the DLL at `path`; aborts the test program when it or an export is missing.
  static TarnixDll Load(const std::wstring& path);
  // The built DLL, loaded once per process.
  static TarnixDll& Built();
  std::wstring ModulePath() const;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    Reset();
    return &p_;
  }
  void** void_out() { return reinterpret_cast<void**>(out()); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* operator&() { return &v; }
};

// Makes an owning VARIANT of a type.
void SetI2(VARIANT* v, SHORT value);
void SetI4(VARIANT* v, LONG value);
void SetR8(VARIANT* v, double value);
void SetString(VARIANT* v, const wchar_t* text);
// A VT_BYREF|VT_VARIANT wrapper around `target`, as script hosts pass variables.
VARIANT ByRefVariant(VARIANT* target);

// A safe array with the given element counts (first subscript first), lower bounds 0.
SAFEARRAY* MakeArray(VARTYPE element, std::initializer_list<ULONG> counts);

// The class object and a new Matrix object through the real exports.
HRESULT GetFactory(IClassFactory** factory);
HRESULT CreateMatrix(IMatrix** matrix);

// Registry reading under HKEY_CLASSES_ROOT (or another root).
bool KeyExists(const std::wstring& path, HKEY root = HKEY_CLASSES_ROOT);
// False when the key or the value is missing or not a string; `name` null for the default.
bool ReadString(const std::wstring& path, const wchar_t* name, std::wstring* value,
                HKEY root = HKEY_CLASSES_ROOT);
// Everything under a key: "sub\\key|value name" -> value text.
std::map<std::wstring, std::wstring> Snapshot(const std::wstring& path,
                                              HKEY root = HKEY_CLASSES_ROOT);
void DeleteTree(const std::wstring& path, HKEY root = HKEY_CLASSES_ROOT);

}  // namespace frame_test
