// The registry-script parser on random scripts: every script gives either a parse error
// (with a reason and no blocks) or a tree, never a crash. A tree, written back as script
// text, parses again to the same tree; the placeholder expansion keeps quotes in the
// module path intact once they are doubled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/registry_script.h"

namespace tarnix {
namespace {

[[noreturn]] void Fail(const char* what, const std::wstring& script) {
  std::fprintf(stderr, "registry script: %s\nscript:\n%ls\n", what, script.c_str());
  std::abort();
}

std::wstring Quoted(const std::wstring& text) { return L"'" + DoubleSingleQuotes(text) + L"'"; }

void WriteKeys(const std::vector<ScriptKey>& keys, std::wstring& out) {
  for (const ScriptKey& key : keys) {
    switch (key.mark) {
      case ScriptKey::Mark::kNoRemove: out += L"NoRemove "; break;
      case ScriptKey::Mark::kForceRemove: out += L"ForceRemove "; break;
      case ScriptKey::Mark::kDelete: out += L"Delete "; break;
      case ScriptKey::Mark::kNamedValue: out += L"val "; break;
      case ScriptKey::Mark::kPlain: break;
    }
    out += Quoted(key.name);
    if (key.hasValue) {
      if (key.value.type == ScriptValue::Type::kString) out += L" = s " + Quoted(key.value.text);
      else out += L" = d " + std::to_wstring(key.value.number);
    }
    if (!key.subkeys.empty()) {
      out += L"\r\n{\r\n";
      WriteKeys(key.subkeys, out);
      out += L"}";
    }
    out += L"\r\n";
  }
}

std::wstring Write(const std::vector<ScriptRootBlock>& blocks) {
  std::wstring out;
  for (const ScriptRootBlock& block : blocks) {
    out += block.rootName + L"\r\n{\r\n";
    WriteKeys(block.keys, out);
    out += L"}\r\n";
  }
  return out;
}

bool SameKeys(const std::vector<ScriptKey>& a, const std::vector<ScriptKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ScriptKey& x = a[i];
    const ScriptKey& y = b[i];
    if (x.mark != y.mark || x.name != y.name || x.hasValue != y.hasValue) return false;
    if (x.hasValue && (x.value.type != y.value.type || x.value.text != y.value.text || x.value.number != y.value.number))
      return false;
    if (!SameKeys(x.subkeys, y.subkeys)) return false;
  }
  return true;
}

void CheckTree(const std::vector<ScriptKey>& keys, int depth, const std::wstring& script) {
  if (depth > 66) Fail("a tree deeper than the parser allows", script);
  for (const ScriptKey& key : keys) {
    if (key.name.empty()) Fail("a key without a name", script);
    if (key.mark == ScriptKey::Mark::kNamedValue && (!key.hasValue || !key.subkeys.empty()))
      Fail("a named value without a value, or with subkeys", script);
    if (key.mark == ScriptKey::Mark::kDelete && (key.hasValue || !key.subkeys.empty()))
      Fail("a deleted key with a value or subkeys", script);
    CheckTree(key.subkeys, depth + 1, script);
  }
}

}  // namespace
}  // namespace tarnix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnix;
  // The first byte picks the module path; the rest is the 8-bit script, widened as the
  // registrar widens the script resource.
  if (size == 0) return 0;
  const wchar_t* paths[] = {L"C:\\Program Files\\Tarnix\\Tarnix.dll", L"C:\\it's\\Tarnix.dll", L"C:\\''\\%x%",
                            L"Z:\\{ }\\= s d\\Tarnix.dll"};
  const std::wstring module = paths[data[0] % 4];
  std::wstring script;
  for (std::size_t i = 1; i < size; ++i) script.push_back(static_cast<wchar_t>(data[i]));

  const std::vector<ScriptReplacement> replacements = {{L"Module", DoubleSingleQuotes(module)}};
  std::wstring expanded, error;
  if (!ExpandScriptReplacements(script, replacements, &expanded, &error)) {
    if (error.empty()) Fail("a failed expansion without a reason", script);
    return 0;
  }
  std::vector<ScriptRootBlock> blocks;
  error.clear();
  if (!ParseRegistryScript(expanded, &blocks, &error)) {
    if (error.empty()) Fail("a parse error without a reason", expanded);
    if (!blocks.empty()) Fail("a parse error that left blocks", expanded);
    return 0;
  }
  if (!error.empty()) Fail("a parsed script with an error", expanded);
  for (const ScriptRootBlock& block : blocks) {
    if (block.root == nullptr || block.rootName.empty()) Fail("a block without its root", expanded);
    CheckTree(block.keys, 0, expanded);
  }
  const std::wstring again = Write(blocks);
  std::vector<ScriptRootBlock> reparsed;
  if (!ParseRegistryScript(again, &reparsed, &error)) Fail("the written-back tree does not parse", again);
  bool same = reparsed.size() == blocks.size();
  for (std::size_t i = 0; same && i < blocks.size(); ++i)
    same = reparsed[i].root == blocks[i].root && SameKeys(reparsed[i].keys, blocks[i].keys);
  if (!same) Fail("the written-back tree parses to another tree", again);
  // A script that names the module in a quoted value carries the path unchanged.
  std::vector<ScriptRootBlock> named;
  if (!ExpandScriptReplacements(L"HKCR { 'k' = s '%MODULE%' }", replacements, &expanded, &error) ||
      !ParseRegistryScript(expanded, &named, &error) || named.size() != 1 || named[0].keys.size() != 1 ||
      named[0].keys[0].value.text != module)
    Fail("the module path does not survive its placeholder", expanded);
  return 0;
}
