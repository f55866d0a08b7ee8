// The module's resources and export table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace frame_test {
namespace {

// Looks up one string in a single language and code page block. The name must be a key of that
// block. The found flag is kept apart from the text because an empty string can be a real value:
// OLESelfRegister must exist and be empty, which the return value alone could not tell from a
// missing key.
std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name, bool* found) {
  void* text = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  *found = VerQueryValueW(block.data(), path.c_str(), &text, &length) != FALSE;
  if (!*found || text == nullptr) return L"";
  // The reported length can include the terminating zero, and std::wstring would count it in a
  // comparison, so trailing zeros are trimmed afterwards.
  std::wstring value(static_cast<const wchar_t*>(text), length);
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

TEST(Resources, VersionBlock) {
  const std::wstring path = DllPath();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two version parts, high word first: 0x00010002 is 1 and 2, and 0x00000001 is
  // 0 and 1. Together they give 1, 2, 0, 1, the same version the string fields below spell out, so
  // a version change touches both.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes here, and one language and code page pair takes two WORDs, so 4 is the
  // least that makes translation[1] readable. The pair matches the 040904b0 in VersionString's
  // path.
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04b0);

  struct Field {
    const wchar_t* name;
    const wchar_t* value;
  } fields[] = {
      {L"FileDescription", L"Tarnix Module"}, {L"FileVersion", L"1, 2, 0, 1"},
      {L"InternalName", L"Tarnix"},           {L"OriginalFilename", L"Tarnix.DLL"},
      {L"ProductName", L"Tarnix Module"},     {L"ProductVersion", L"1, 2, 0, 1"},
      {L"OLESelfRegister", L""},
  };
  for (const Field& field : fields) {
    bool found = false;
    EXPECT_EQ(VersionString(block, field.name, &found), field.value) << field.name;
    EXPECT_TRUE(found) << field.name;
  }
}

TEST(Resources, ProjectNameTypeLibraryAndRegistryScript) {
  HMODULE module = TarnixDll::Built().module;
  wchar_t name[64] = {};
  // LoadStringW returns the number of characters without the terminator, hence 6 for Tarnix.
  EXPECT_EQ(LoadStringW(module, 100, name, 64), 6);
  EXPECT_STREQ(name, L"Tarnix");

  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);

  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(102), L"REGISTRY");
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  // Resource data carries no terminator, so the length has to come from SizeofResource.
  std::string script(data, SizeofResource(module, found));
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(script.rfind("HKCR\r\n{\r\n\tTarnix.Matrix.1 = s 'Matrix Class'\r\n", 0), 0u);
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\n') {
      ASSERT_TRUE(i > 0 && script[i - 1] == '\r') << "bare LF at " << i;
    }
    ASSERT_NE(script[i], '\0') << "zero byte at " << i;
  }
  EXPECT_EQ(script.find("  "), std::string::npos) << "indented with spaces";
  EXPECT_NE(script.find("\t\t\tInprocServer32 = s '%MODULE%'\r\n"), std::string::npos);
  EXPECT_NE(script.find("\t\t\t\tval ThreadingModel = s 'Both'\r\n"), std::string::npos);
}

TEST(Resources, ExportTableNamesTheModuleAndItsFourExports) {
  // A module handle is the address at which the image is mapped, so the relative addresses in its
  // headers can be added to it directly.
  const BYTE* base = reinterpret_cast<const BYTE*>(TarnixDll::Built().module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "Tarnix.DLL");
  EXPECT_EQ(exports->Base, 1u);
  // Fatal on mismatch, because the loop below reads exactly four entries from the name and ordinal
  // arrays.
  ASSERT_EQ(exports->NumberOfNames, 4u);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const char* expected[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                            "DllUnregisterServer"};
  for (DWORD i = 0; i < 4; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    bool known = false;
    for (DWORD k = 0; k < 4; ++k) {
      if (std::string(name) == expected[k]) {
        known = true;
        // The name ordinal array holds zero-based indexes, and adding Base gives the public
        // ordinal. DllGetClassObject is expected[1], so its entry must be 1, and 1 + 1 gives
        // ordinal 2.
        EXPECT_EQ(ordinals[i] + exports->Base, k + 1) << name;
      }
    }
    EXPECT_TRUE(known) << name;
  }
}

}  // namespace
}  // namespace frame_test
