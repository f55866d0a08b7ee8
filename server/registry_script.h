// Registry scripts in the registrar's grammar, read into a tree.
//
//   script      := root-block*
//   root-block  := root '{' key* '}'          root: HKCR, HKCU, HKLM, HKU, HKCC, HKDD, HKPD
//                                             or their HKEY_... names
//   key         := [ForceRemove | NoRemove | Delete | val] name ['=' type value] ['{' key* '}']
//   type        := s (string) | d (32-bit number)
//
// Tokens are separated by white space; a name or value in single quotes may hold white
// space and writes a single quote as two. Keywords, types and root names are compared
// without regard to case. Before parsing, %name% is replaced by the value of the
// replacement called name (names compared without regard to case) and %% stands for %.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarnix {

struct ScriptReplacement {
  std::wstring name;
  std::wstring value;
};

struct ScriptValue {
  enum class Type { kString, kNumber };
  Type type = Type::kString;
  std::wstring text;
  DWORD number = 0;
};

struct ScriptKey {
  enum class Mark { kPlain, kNoRemove, kForceRemove, kDelete, kNamedValue };
  Mark mark = Mark::kPlain;
  std::wstring name;
  bool hasValue = false;  // '=' type value: the key's default value, or the named value
  ScriptValue value;
  std::vector<ScriptKey> subkeys;
};

struct ScriptRootBlock {
  HKEY root = nullptr;
  std::wstring rootName;
  std::vector<ScriptKey> keys;
};

// Replaces the %name% placeholders; false (with a reason) for an unknown name or a
// placeholder without its closing %.
bool ExpandScriptReplacements(const std::wstring& script,
                              const std::vector<ScriptReplacement>& replacements,
                              std::wstring* expanded, std::wstring* error);

// Parses an expanded script; false (with a reason) when it does not follow the grammar.
bool ParseRegistryScript(const std::wstring& script, std::vector<ScriptRootBlock>* blocks,
                         std::wstring* error);

// The form of `text` that survives inside a quoted name or value: each ' doubled.
std::wstring DoubleSingleQuotes(const std::wstring& text);

}  // namespace tarnix
