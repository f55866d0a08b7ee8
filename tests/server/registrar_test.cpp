// The registrar on its own: the script grammar, the placeholders, and applying scripts in
// both modes to a test key of the current user; plus the type-library path rules.
#include <gtest/gtest.h>

#include <string>

#include "server/registrar.h"
#include "server/registry_script.h"
#include "server/type_library_registration.h"
#include "test_support.h"

namespace frame_test {
namespace {

using tarnix::ApplyRegistryScript;
using tarnix::ScriptKey;
using tarnix::ScriptRootBlock;
using tarnix::ScriptValue;

// A compact picture of a parsed tree: mark, name, value, subkeys in braces.
std::wstring Describe(const std::vector<ScriptKey>& keys) {
  // The separator goes before every key but the first, at each level of the recursion, so `Delete
  // Old A` reads `Delete:<Old> <A>`.
  std::wstring text;
  for (const ScriptKey& key : keys) {
    if (!text.empty()) text += L" ";
    switch (key.mark) {
      case ScriptKey::Mark::kNoRemove: text += L"NoRemove:"; break;
      case ScriptKey::Mark::kForceRemove: text += L"ForceRemove:"; break;
      case ScriptKey::Mark::kDelete: text += L"Delete:"; break;
      case ScriptKey::Mark::kNamedValue: text += L"val:"; break;
      default: break;
    }
    text += L"<" + key.name + L">";
    if (key.hasValue) {
      text += key.value.type == ScriptValue::Type::kNumber
                  ? L"=d" + std::to_wstring(key.value.number)
                  : L"=s<" + key.value.text + L">";
    }
    // A key with an empty block prints like a key with no block: `A { }` and `A` both give `<A>`.
    if (!key.subkeys.empty()) text += L"{" + Describe(key.subkeys) + L"}";
  }
  return text;
}

// Turns a script into one comparable line, with " | " between root blocks. A refused script gives
// the word "error", whereas an empty script is accepted and gives an empty string. The parser's
// own error text is not compared.
std::wstring Parsed(const std::wstring& script) {
  std::vector<ScriptRootBlock> blocks;
  std::wstring error;
  if (!tarnix::ParseRegistryScript(script, &blocks, &error)) return L"error";
  std::wstring text;
  for (const ScriptRootBlock& block : blocks) {
    if (!text.empty()) text += L" | ";
    text += block.rootName + L":" + Describe(block.keys);
  }
  return text;
}

// Among the rules these rows pin down: roots and keywords match in any letter case, the long root
// name comes out as the short one, a quoted keyword is a plain key name ('NoRemove' becomes
// `<NoRemove>`), a doubled quote inside quotes stands for one, and numbers may be decimal or
// hexadecimal (0x10 gives 16).
TEST(RegistryScript, ParsesTheGrammar) {
  struct Case {
    const wchar_t* script;
    const wchar_t* parsed;
  } cases[] = {
      {L"HKCR\r\n{\r\n\tA = s 'x'\r\n}\r\n", L"HKCR:<A>=s<x>"},
      {L"HKEY_CLASSES_ROOT { hkcu_is_a_name }", L"HKCR:<hkcu_is_a_name>"},
      {L"hkcu { NoRemove Software { forceremove 'My Key' = s 'two words' { VAL n = d '42' } } }",
       L"HKCU:NoRemove:<Software>{ForceRemove:<My Key>=s<two words>{val:<n>=d42}}"},
      {L"HKCR { 'it''s' = s 'a ''quoted'' value' }", L"HKCR:<it's>=s<a 'quoted' value>"},
      {L"HKCR { {533BD604-FEDA-11F1-BB2F-02FC00000001} = s '' { 'TypeLib' } }",
       L"HKCR:<{533BD604-FEDA-11F1-BB2F-02FC00000001}>=s<>{<TypeLib>}"},
      {L"HKCR { Delete Old A { } 'NoRemove' = d 0x10 }",
       L"HKCR:Delete:<Old> <A> <NoRemove>=d16"},
      {L"HKCR { } HKLM { B }", L"HKCR: | HKLM:<B>"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed(c.script), c.parsed) << std::string(c.script, c.script + wcslen(c.script));
  }
}

// The number 4294967296 is 2 to the power 32, one more than a 32-bit registry number can hold; its
// largest value is 4294967295.
TEST(RegistryScript, RefusesWhatIsNotTheGrammar) {
  const wchar_t* scripts[] = {
      L"HKCR { A = s 'x' ",          // no closing brace
      L"HKXX { A }",                 // unknown root
      L"'HKCR' { A }",               // a quoted root is a name
      L"HKCR A",                     // no block
      L"HKCR { A = s 'x }",          // unterminated quote
      L"HKCR { A = x 'y' }",         // unknown type
      L"HKCR { A = s }",             // no value
      L"HKCR { A = d 'twelve' }",    // not a number
      L"HKCR { A = d '4294967296' }",
      L"HKCR { val B }",             // a named value needs a value
      L"HKCR { val B = s 'x' { C } }",
      L"HKCR { Delete B = s 'x' }",
      L"HKCR { ForceRemove }",
      L"HKCR { = s 'x' }",
      L"HKCR { '' = s 'x' }",        // an empty name
  };
  for (const wchar_t* script : scripts) {
    EXPECT_EQ(Parsed(script), L"error") << std::string(script, script + wcslen(script));
  }
}

TEST(RegistryScript, ReplacesPlaceholdersWithoutRegardToCase) {
  // The replacement text already has its quote doubled, and expansion copies it as it is, so the
  // doubled quote is still there in the expected results. Halving it is left to the parser.
  const std::vector<tarnix::ScriptReplacement> table = {{L"Module", L"C:\\a''b\\T.dll"}};
  struct Case {
    const wchar_t* script;
    const wchar_t* expanded;  // null: refused
  } cases[] = {
      {L"s '%MODULE%'", L"s 'C:\\a''b\\T.dll'"},
      {L"%module% %Module%", L"C:\\a''b\\T.dll C:\\a''b\\T.dll"},
      {L"100%% sure", L"100% sure"},
      {L"%OTHER%", nullptr},
      {L"50% off", nullptr},
  };
  // A doubled percent sign gives one. An unknown name and a lone percent sign are both refused,
  // not passed through.
  for (const Case& c : cases) {
    std::wstring expanded, error;
    bool ok = tarnix::ExpandScriptReplacements(c.script, table, &expanded, &error);
    if (c.expanded == nullptr) {
      EXPECT_FALSE(ok) << std::string(c.script, c.script + wcslen(c.script));
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(expanded, c.expanded);
    }
  }
  // Doubled quotes survive a quoted value and come back single.
  const std::wstring path = L"C:\\it's\\O'Neil's.dll";
  std::wstring expanded, error;
  // The quotes are doubled before the path goes into the script. Without that, the quote in `it's`
  // would end the quoted value early and the rest of the path would be read as script.
  ASSERT_TRUE(tarnix::ExpandScriptReplacements(
      L"HKCR { A = s '%MODULE%' }", {{L"MODULE", tarnix::DoubleSingleQuotes(path)}}, &expanded,
      &error));
  EXPECT_EQ(Parsed(expanded), L"HKCR:<A>=s<" + path + L">");
}

// Path arguments of the helpers below are appended to this, so they begin with a backslash, or are
// empty for the key itself.
const std::wstring kTestKey = L"Software\\TarnixRegistrarTest";

class Registrar : public ::testing::Test {
 protected:
  // Deletes before the test as well as after it, so that keys left by an interrupted run cannot
  // change the result.
  void SetUp() override { DeleteTree(kTestKey, HKEY_CURRENT_USER); }
  void TearDown() override { DeleteTree(kTestKey, HKEY_CURRENT_USER); }

  // Wraps the body in the Software key of the current user. NoRemove there matters in removal
  // mode: it keeps Software itself out of the removal. The body has to name the test key itself,
  // or it writes beside it, where TearDown does not clean up.
  static HRESULT Apply(const std::wstring& body, bool registerMode) {
    return ApplyRegistryScript(L"HKCU { NoRemove Software { " + body + L" } }", {},
                               registerMode);
  }
  static std::wstring Read(const std::wstring& path, const wchar_t* name = nullptr) {
    std::wstring value;
    if (!ReadString(kTestKey + path, name, &value, HKEY_CURRENT_USER)) return L"<none>";
    return value;
  }
  static bool Exists(const std::wstring& path) {
    return KeyExists(kTestKey + path, HKEY_CURRENT_USER);
  }
  // Writes a string value as foreign content, creating the key and any missing parents on the way.
  // The size is in bytes and includes the terminator: "1" is two characters, so 4 bytes with
  // Windows' 2-byte wchar_t.
  static void Put(const std::wstring& path, const wchar_t* name, const wchar_t* value) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, (kTestKey + path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

// One branch for each way of treating a key: Plain has no mark, Forced is emptied and rebuilt,
// Kept outlives removal. Named and Count are values of Plain, beside its subkey Child.
const wchar_t kScript[] =
    L"TarnixRegistrarTest { Plain = s 'p' { Child = s 'c' val Named = s 'n' val Count = d 7 } "
    L"ForceRemove Forced = s 'f' { Inner } NoRemove Kept { Sub = s 's' } }";

TEST_F(Registrar, RegisterModeOpensCreatesAndSets) {
  ASSERT_EQ(Apply(kScript, true), S_OK);
  EXPECT_EQ(Read(L"\\Plain"), L"p");
  EXPECT_EQ(Read(L"\\Plain\\Child"), L"c");
  EXPECT_EQ(Read(L"\\Plain", L"Named"), L"n");
  // Count is a number and the Read helper returns strings, so it is queried directly to check both
  // its type and its content.
  HKEY key = nullptr;
  DWORD count = 0, size = sizeof(count), type = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (kTestKey + L"\\Plain").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(count, 7u);
  EXPECT_TRUE(Exists(L"\\Forced\\Inner"));
  EXPECT_EQ(Read(L"\\Kept\\Sub"), L"s");

  // Again, with foreign content everywhere: only the ForceRemove key loses it.
  Put(L"\\Plain\\Foreign", L"x", L"1");
  Put(L"\\Forced\\Foreign", L"x", L"1");
  Put(L"\\Kept\\Foreign", L"x", L"1");
  // A key's values and its subkeys have separate names, so this value does not collide with the
  // subkey Child when the script is applied again.
  Put(L"\\Plain", L"Child", L"value named like a key");
  ASSERT_EQ(Apply(kScript, true), S_OK);
  EXPECT_TRUE(Exists(L"\\Plain\\Foreign"));
  EXPECT_FALSE(Exists(L"\\Forced\\Foreign"));
  EXPECT_TRUE(Exists(L"\\Forced\\Inner"));
  EXPECT_TRUE(Exists(L"\\Kept\\Foreign"));
}

TEST_F(Registrar, RemovalModeTakesOutOnlyWhatTheScriptNames) {
  ASSERT_EQ(Apply(kScript, true), S_OK);
  ASSERT_EQ(Apply(kScript, false), S_OK);
  // Plain has no NoRemove, and once its own values and Child are gone nothing is left in it, so
  // the key goes too.
  EXPECT_FALSE(Exists(L"\\Plain"));
  EXPECT_FALSE(Exists(L"\\Forced"));
  EXPECT_TRUE(Exists(L"\\Kept"));       // NoRemove
  // NoRemove protects only the key that carries it; the subkeys under it are still removed.
  EXPECT_FALSE(Exists(L"\\Kept\\Sub"));
  EXPECT_TRUE(KeyExists(L"Software", HKEY_CURRENT_USER));

  ASSERT_EQ(Apply(kScript, true), S_OK);
  // One value the script does not name is enough to keep Plain, while the script's own default
  // value, named values and subkey still go.
  Put(L"\\Plain", L"Foreign", L"1");
  Put(L"\\Forced\\Inner\\Deep", L"x", L"1");
  ASSERT_EQ(Apply(kScript, false), S_OK);
  EXPECT_EQ(Read(L"\\Plain", L"Foreign"), L"1");  // kept, with what is not the script's
  EXPECT_EQ(Read(L"\\Plain"), L"<none>");
  EXPECT_EQ(Read(L"\\Plain", L"Named"), L"<none>");
  EXPECT_FALSE(Exists(L"\\Plain\\Child"));
  EXPECT_FALSE(Exists(L"\\Forced"));  // ForceRemove: with everything under it

  // Removing what is not there succeeds and changes nothing.
  EXPECT_EQ(Apply(L"Missing { Deeper = s 'x' { val V = s 'y' } }", false), S_OK);
  // Missing would lie directly under Software, outside the test key. This shows that removal mode
  // does not create the keys it walks through.
  EXPECT_FALSE(KeyExists(L"Software\\Missing", HKEY_CURRENT_USER));
}

TEST_F(Registrar, DeleteKeywordDeletesInRegisterMode) {
  Put(L"\\Old\\Deep", L"x", L"1");
  // Delete takes one key name and no value, so New begins the next entry. Old goes together with
  // its subkey Deep.
  ASSERT_EQ(Apply(L"TarnixRegistrarTest { Delete Old New = s 'n' }", true), S_OK);
  EXPECT_FALSE(Exists(L"\\Old"));
  EXPECT_EQ(Read(L"\\New"), L"n");
  // Deleting a key that is not there is no failure.
  EXPECT_EQ(Apply(L"TarnixRegistrarTest { Delete Old }", true), S_OK);
}

TEST_F(Registrar, FailedBlockIsTakenBack) {
  // A key name longer than the registry allows can be neither opened nor created.
  const std::wstring tooLong(300, L'x');
  // Writes a value on the test key itself, so that key exists before the script runs and must
  // outlive the undoing.
  Put(L"", L"Before", L"1");
  // The failure comes part way: First with its Sub, and Second, precede the key that cannot be
  // made, and Third follows it. None of the three may remain.
  HRESULT hr = Apply(L"TarnixRegistrarTest { First = s 'a' { Sub } Second { " + tooLong +
                         L" } Third }",
                     true);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_FALSE(Exists(L"\\First"));
  EXPECT_FALSE(Exists(L"\\Second"));
  EXPECT_FALSE(Exists(L"\\Third"));
  EXPECT_EQ(Read(L"", L"Before"), L"1");  // what was there before stays

  // A script that does not parse writes nothing at all.
  EXPECT_EQ(Apply(L"TarnixRegistrarTest { Early = s 'a' } Broken = x", true), DISP_E_EXCEPTION);
  EXPECT_FALSE(Exists(L"\\Early"));
}

// A module without a "REGISTRY" resource (this test program): the loader's error in the
// Win32 facility, and nothing written.
TEST_F(Registrar, MissingScriptResourceIsAWin32Failure) {
  // Passes the test program's own module handle; the failure comes from looking the resource up,
  // before there is any script to apply.
  HRESULT hr = tarnix::UpdateRegistryFromResource(GetModuleHandleW(nullptr), 102, true);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32);
  // An HRESULT made from a Win32 error carries the error code in its low 16 bits. Three codes are
  // accepted because the lookup can stop at a missing resource section, a missing type or a
  // missing name.
  const int code = HRESULT_CODE(hr);
  EXPECT_TRUE(code == ERROR_RESOURCE_DATA_NOT_FOUND || code == ERROR_RESOURCE_TYPE_NOT_FOUND ||
              code == ERROR_RESOURCE_NAME_NOT_FOUND)
      << std::hex << hr;
}

// This test program carries no type library: registration falls back to the ".tlb" file
// beside it, and fails with the loader's error when there is none.
TEST_F(Registrar, TypeLibraryFallsBackToTheTlbBesideTheModule) {
  std::wstring self;
  ASSERT_EQ(tarnix::ModuleFilePath(GetModuleHandleW(nullptr), &self), S_OK);
  const std::wstring beside = tarnix::TypeLibraryFallbackPath(self);
  // Clears a copy left by an earlier run; with one in place the next call would find a library and
  // succeed.
  DeleteFileW(beside.c_str());
  EXPECT_TRUE(FAILED(tarnix::RegisterModuleTypeLibrary(GetModuleHandleW(nullptr))));

  ASSERT_TRUE(CopyFileW(TypeLibraryPath().c_str(), beside.c_str(), FALSE));
  EXPECT_EQ(tarnix::RegisterModuleTypeLibrary(GetModuleHandleW(nullptr)), S_OK);
  BSTR path = nullptr;
  ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_TARNIXLib, 1, 0, 0, &path), S_OK);
  // The registered path is that of the .tlb file, not of the program, which shows where the
  // library was loaded from.
  EXPECT_EQ(std::wstring(path), beside);
  SysFreeString(path);

  tarnix::UnregisterModuleTypeLibrary(GetModuleHandleW(nullptr));
  ITypeLib* library = nullptr;
  // The file is still on disk here, as the deletion below confirms, so this load fails because the
  // registry entry is gone.
  EXPECT_TRUE(FAILED(LoadRegTypeLib(LIBID_TARNIXLib, 1, 0, 0, &library)));
  EXPECT_TRUE(DeleteFileW(beside.c_str()));
}

TEST(TypeLibraryPaths, FallbackAndHelpDirectory) {
  struct Case {
    const wchar_t* module;
    const wchar_t* fallback;
    const wchar_t* helpDir;
  } cases[] = {
      {L"C:\\dir\\Tarnix.dll", L"C:\\dir\\Tarnix.tlb", L"C:\\dir\\"},
      {L"C:\\dir\\Tarnix", L"C:\\dir\\Tarnix.tlb", L"C:\\dir\\"},
      {L"C:\\my.dir\\Tarnix", L"C:\\my.dir\\Tarnix.tlb", L"C:\\my.dir\\"},
      {L"C:\\dir\\Tarnix.x.dll", L"C:\\dir\\Tarnix.x.tlb", L"C:\\dir\\"},
      {L"Z:/unix/style.dll", L"Z:/unix/style.tlb", L"Z:/unix/"},
      {L"D:Tarnix.dll", L"D:Tarnix.tlb", L"D:"},
      {L"Tarnix", L"Tarnix.tlb", L""},
  };
  // Only a dot after the last separator starts an extension, so the one in `my.dir` is left alone,
  // and `Tarnix.x.dll` loses just `.dll`. Backslash, slash and colon all count as separators. The
  // help directory is everything up to and including the last of them: `D:Tarnix.dll` gives `D:`,
  // and a bare name gives an empty string.
  for (const Case& c : cases) {
    EXPECT_EQ(tarnix::TypeLibraryFallbackPath(c.module), c.fallback);
    EXPECT_EQ(tarnix::HelpDirectoryOf(c.module), c.helpDir);
  }
}

}  // namespace
}  // namespace frame_test
