// The DLL's version resource carries the project's one version, in its
// numbers and in its texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/module/service_module.h"
#include "version/vyk_version.h"

namespace {

// Reads the whole version resource of the module's file on disk. An empty vector stands for each
// failure: no path, no resource or a failed read.
std::vector<BYTE> VersionBlock(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A path that does not fit is cut and reported with the buffer's size, so a length of MAX_PATH
  // means a truncated name.
  if (length == 0 || length >= MAX_PATH) return {};
  const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  std::vector<BYTE> block(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

// Looks a text up in one fixed string table: FileVersion is sought as
// \StringFileInfo\040904B0\FileVersion. A missing or empty text gives an empty string.
std::wstring Text(std::vector<BYTE>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return {};
  // The value points into the block; the returned string is a copy that ends at the first NUL.
  return static_cast<const wchar_t*>(value);
}

TEST(ModuleVersion, NumbersAndTextsAreTheProjectVersion) {
  ServiceModule module;
  ASSERT_NE(module.handle(), nullptr);
  std::vector<BYTE> block = VersionBlock(module.handle());
  ASSERT_FALSE(block.empty()) << "no version resource";

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first: version 2.5 would be 0x00020005, with the major number in
  // the high word.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD{MAKELONG(VYK_VERSION_MINOR, VYK_VERSION_MAJOR)});
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD{MAKELONG(0, VYK_VERSION_PATCH)});
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_DLL});

  const std::string expected = VYK_VERSION_TEXT;
  // Widens character by character, which is right only while the version text is plain ASCII.
  const std::wstring text(expected.begin(), expected.end());
  EXPECT_EQ(Text(block, L"FileVersion"), text);
  EXPECT_EQ(Text(block, L"ProductVersion"), text);
  EXPECT_EQ(Text(block, L"OriginalFilename"), L"VykNfDrvCtrlSvc.dll");
}

}  // namespace
