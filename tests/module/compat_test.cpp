// The compatibility exports, with and without the resolver of
// VykBase.win32.dll. The resolver is looked up once per process, so each
// suite runs in a process of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/module/service_module.h"

namespace {

using InitializeCriticalSectionExFn = BOOL(WINAPI*)(LPCRITICAL_SECTION, DWORD, DWORD);
using GetTickCount64Fn = ULONGLONG(WINAPI*)();
using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
using RegDeleteKeyValueWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);
using GetNamedPipeClientProcessIdFn = BOOL(WINAPI*)(HANDLE, PULONG);

// Only the registry test creates this key, below the current user, and TearDown removes it.
constexpr wchar_t kTestKey[] = L"Software\\VykCompatibilityTest";

// Members are initialized in the order of declaration, so module must stay first: the others look
// up their functions in it. The number after "@" is the size of the arguments in bytes under
// 32-bit stdcall; three arguments of 4 bytes give "@12".
struct CompatibleExports {
  ServiceModule module;
  InitializeCriticalSectionExFn initializeCriticalSectionEx =
      module.Export<InitializeCriticalSectionExFn>("_Compatible_InitializeCriticalSectionEx@12");
  GetTickCount64Fn getTickCount64 = module.Export<GetTickCount64Fn>("_Compatible_GetTickCount64@0");
  RegDeleteKeyExWFn regDeleteKeyExW = module.Export<RegDeleteKeyExWFn>("_Compatible_RegDeleteKeyExW@16");
  RegDeleteKeyValueWFn regDeleteKeyValueW =
      module.Export<RegDeleteKeyValueWFn>("_Compatible_RegDeleteKeyValueW@12");
  GetNamedPipeClientProcessIdFn getNamedPipeClientProcessId =
      module.Export<GetNamedPipeClientProcessIdFn>("_Compatible_GetNamedPipeClientProcessId@8");
};

void ExpectCriticalSectionIgnoresFlags(const CompatibleExports& exports) {
  // Even with all bits set the call must succeed. Entering and leaving then shows that the section
  // was really initialized.
  for (DWORD flags : {0ul, 0x01000000ul /* no debug info */, 0xFFFFFFFFul}) {
    CRITICAL_SECTION section;
    EXPECT_TRUE(exports.initializeCriticalSectionEx(&section, 4000, flags)) << flags;
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
  }
}

// Each resolving export without a resolver: the Windows failure value and
// ERROR_CALL_NOT_IMPLEMENTED as the last error.
void ExpectNotImplemented(const CompatibleExports& exports) {
  // Cleared first, so that the error found afterwards comes from this call.
  SetLastError(0);
  EXPECT_EQ(exports.getTickCount64(), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  // The registry functions return the error code itself, so the last error is not consulted here.
  EXPECT_EQ(exports.regDeleteKeyExW(HKEY_CURRENT_USER, kTestKey, 0, 0), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(exports.regDeleteKeyValueW(HKEY_CURRENT_USER, kTestKey, L"v"),
            ERROR_CALL_NOT_IMPLEMENTED);
  // A marker: a failing call must leave the caller's variable as it was.
  ULONG pid = 7;
  SetLastError(0);
  EXPECT_FALSE(exports.getNamedPipeClientProcessId(INVALID_HANDLE_VALUE, &pid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(pid, 7u);
}

// The order is the point of this test. The first round makes the module look for the resolver
// while it is absent; after the resolver is loaded, the second round must fail the same way,
// because the first outcome is kept.
TEST(CompatWithoutResolver, ExportsFailAsNotImplementedEvenAfterTheResolverLoads) {
  // If anything had loaded the resolver into this process before, the first round would prove
  // nothing.
  ASSERT_EQ(GetModuleHandleW(L"VykBase.win32.dll"), nullptr);
  CompatibleExports exports;
  ExpectCriticalSectionIgnoresFlags(exports);
  ExpectNotImplemented(exports);
  ASSERT_NE(LoadLibraryW(L"VykBase.win32.dll"), nullptr);
  ExpectNotImplemented(exports);
}

class CompatWithResolver : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the resolver is present before exports_
  // loads the module and before any export is called. A failed load is reported by SetUp, which
  // looks for the module before each test.
  static void SetUpTestSuite() { LoadLibraryW(L"VykBase.win32.dll"); }
  void SetUp() override { ASSERT_NE(GetModuleHandleW(L"VykBase.win32.dll"), nullptr); }
  // Runs after a failed assertion too, so no key is left behind. The result is ignored, since the
  // key is usually absent.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
  CompatibleExports exports_;
};

TEST_F(CompatWithResolver, CriticalSectionIgnoresFlags) { ExpectCriticalSectionIgnoresFlags(exports_); }

TEST_F(CompatWithResolver, TickCountIsTheSystemOne) {
  // Readings of the system counter before and after enclose the export's value, so the check holds
  // however coarse the counter is. The 0 of an unresolved call would fall below the first reading.
  const ULONGLONG before = GetTickCount64();
  const ULONGLONG ticks = exports_.getTickCount64();
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, GetTickCount64());
}

TEST_F(CompatWithResolver, RegistryDeletionsReachTheRegistry) {
  HKEY key = nullptr;
  // The deletions work on a child key without subkeys of its own, as RegDeleteKeyExW does not
  // delete a key that has some. The parent is left to TearDown.
  const std::wstring subKey = std::wstring(kTestKey) + L"\\Child";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);

  // Deletes through the export but checks through the system function, so a success code without
  // effect is noticed.
  EXPECT_EQ(exports_.regDeleteKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), L"Value"),
            ERROR_SUCCESS);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), L"Value", RRF_RT_ANY, nullptr,
                         nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(exports_.regDeleteKeyExW(HKEY_CURRENT_USER, subKey.c_str(), KEY_WOW64_32KEY, 0),
            ERROR_SUCCESS);
  // The key must be gone for an ordinary open as well.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(CompatWithResolver, PipeClientProcessIsThisProcess) {
  const wchar_t* name = L"\\\\.\\pipe\\vyk_compatibility_test";
  // Both ends belong to this process, so the expected client is known. Opening the client end
  // connects it, with no call to ConnectNamedPipe.
  HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ULONG pid = 0;
  // The question is put to the server end; pid starts at 0, which is not this process.
  EXPECT_TRUE(exports_.getNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(pid, GetCurrentProcessId());
  CloseHandle(client);
  CloseHandle(server);
}

}  // namespace
