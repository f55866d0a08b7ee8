#include "server/registrar.h"

#include <cstring>
#include <new>

#include "engine/scope_exit.h"

namespace tarnix {

namespace {

HRESULT LastErrorResult() {
  DWORD code = GetLastError();
  return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// Deletes a key with everything under it, in registry view `view`.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name, REGSAM view) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE | view, &key);
  if (result != ERROR_SUCCESS) return result;
  wchar_t child[512];
  for (;;) {
    DWORD length = sizeof(child) / sizeof(child[0]);
    if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    if (DeleteKeyTree(key, child, view) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyExW(parent, name, view, 0);
}

bool SetValue(HKEY key, const wchar_t* name, const ScriptValue& value) {
  if (value.type == ScriptValue::Type::kNumber) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                          sizeof(value.number)) == ERROR_SUCCESS;
  }
  const DWORD bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        bytes) == ERROR_SUCCESS;
}

bool RegisterKeys(HKEY parent, const std::vector<ScriptKey>& keys, REGSAM view) {
  for (const ScriptKey& node : keys) {
    const wchar_t* name = node.name.c_str();
    switch (node.mark) {
      case ScriptKey::Mark::kNamedValue:
        if (!SetValue(parent, name, node.value)) return false;
        continue;
      case ScriptKey::Mark::kDelete: {
        LONG result = DeleteKeyTree(parent, name, view);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return false;
        continue;
      }
      case ScriptKey::Mark::kForceRemove: {
        LONG result = DeleteKeyTree(parent, name, view);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return false;
        break;
      }
      default:
        break;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE | view, &key) != ERROR_SUCCESS &&
        RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool ok = (!node.hasValue || SetValue(key, nullptr, node.value)) &&
                    RegisterKeys(key, node.subkeys, view);
    RegCloseKey(key);
    if (!ok) return false;
  }
  return true;
}

void RemoveKeys(HKEY parent, const std::vector<ScriptKey>& keys, REGSAM view) {
  for (const ScriptKey& node : keys) {
    const wchar_t* name = node.name.c_str();
    if (node.mark == ScriptKey::Mark::kNamedValue) {
      RegDeleteValueW(parent, name);
      continue;
    }
    if (node.mark == ScriptKey::Mark::kDelete) continue;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE | view, &key) != ERROR_SUCCESS) continue;
    RemoveKeys(key, node.subkeys, view);
    if (node.mark == ScriptKey::Mark::kNoRemove) {
      RegCloseKey(key);
      continue;
    }
    if (node.mark == ScriptKey::Mark::kForceRemove) {
      RegCloseKey(key);
      DeleteKeyTree(parent, name, view);
      continue;
    }
    // A key that still holds something the script does not name stays, with that.
    if (node.hasValue) RegDeleteValueW(key, nullptr);
    DWORD subkeys = 0;
    DWORD values = 0;
    const bool counted = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                          nullptr, &values, nullptr, nullptr, nullptr,
                                          nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (counted && subkeys == 0 && values == 0) RegDeleteKeyExW(parent, name, view, 0);
  }
}

// The top-level keys of a block that the scope covers.
std::vector<ScriptKey> KeysInScope(const ScriptRootBlock& block, const ScriptScope& scope) {
  std::vector<ScriptKey> keys;
  for (const ScriptKey& key : block.keys) {
    const bool shared = block.root == HKEY_CLASSES_ROOT && !IsPerViewClassesKey(key.name) &&
                        key.mark != ScriptKey::Mark::kNamedValue;
    if (shared ? scope.sharedKeys : scope.viewKeys) keys.push_back(key);
  }
  return keys;
}

}  // namespace

bool IsPerViewClassesKey(const std::wstring& name) {
  return CompareStringOrdinal(name.c_str(), -1, L"CLSID", -1, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(name.c_str(), -1, L"Interface", -1, TRUE) == CSTR_EQUAL;
}

namespace {

// The script is expanded and parsed, which is all that allocates, before anything is
// written; so exhausted memory never leaves a block half written.
HRESULT ApplyScript(const std::wstring& script, const std::vector<ScriptReplacement>& replacements,
                    bool registerMode, const ScriptScope& scope) {
  std::wstring expanded;
  std::wstring error;
  std::vector<ScriptRootBlock> blocks;
  if (!ExpandScriptReplacements(script, replacements, &expanded, &error) ||
      !ParseRegistryScript(expanded, &blocks, &error)) {
    return DISP_E_EXCEPTION;
  }
  for (const ScriptRootBlock& block : blocks) {
    const std::vector<ScriptKey> keys = KeysInScope(block, scope);
    if (!registerMode) {
      RemoveKeys(block.root, keys, scope.view);
      continue;
    }
    if (!RegisterKeys(block.root, keys, scope.view)) {
      RemoveKeys(block.root, keys, scope.view);  // take back what this block wrote
      return DISP_E_EXCEPTION;
    }
  }
  return S_OK;
}

HRESULT UpdateFromResource(HMODULE module, UINT id, bool registerMode, const ScriptScope& scope) {
  std::wstring path;
  HRESULT hr = ModuleFilePath(module, &path);
  if (FAILED(hr)) return hr;

  // The module opened as a data file, let go again on every way out.
  const HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (data == nullptr) return LastErrorResult();
  const ScopeExit unload([data] { FreeLibrary(data); });
  std::string bytes;
  HRSRC resource = FindResourceW(data, MAKEINTRESOURCEW(id), L"REGISTRY");
  HGLOBAL loaded = resource != nullptr ? LoadResource(data, resource) : nullptr;
  const char* start = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (start == nullptr) return LastErrorResult();
  // 8-bit text; the script ends at its terminating zero byte, or with the resource.
  const DWORD size = SizeofResource(data, resource);
  const void* zero = std::memchr(start, 0, size);
  bytes.assign(start, zero != nullptr ? static_cast<const char*>(zero) - start : size);

  std::wstring script;
  if (!bytes.empty()) {
    int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    script.resize(length > 0 ? length : 0);
    if (length > 0) {
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &script[0],
                          length);
    }
  }
  return ApplyScript(script, {{L"Module", DoubleSingleQuotes(path)}}, registerMode, scope);
}

}  // namespace

HRESULT ApplyRegistryScript(const std::wstring& script,
                            const std::vector<ScriptReplacement>& replacements,
                            bool registerMode, const ScriptScope& scope) {
  try {
    return ApplyScript(script, replacements, registerMode, scope);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ModuleFilePath(HMODULE module, std::wstring* path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(module, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return LastErrorResult();
    if (length < buffer.size()) {
      buffer.resize(length);
      *path = buffer;
      return S_OK;
    }
    if (buffer.size() >= 32768) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

HRESULT UpdateRegistryFromResource(HMODULE module, UINT id, bool registerMode,
                                   const ScriptScope& scope) {
  try {
    return UpdateFromResource(module, id, registerMode, scope);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tarnix
