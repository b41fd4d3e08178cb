// The gate on the real system facts, under Wine: registry values set by the
// test in the prefix and an "entbw.dat" written beside the test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "driver/os_compatibility.h"
#include "platform/platform.h"
#include "platform/real_os_facts.h"

namespace {

constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Raw bytes with their type, so that a value of any registry type can be put back exactly.
struct SavedValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Sets values of the CurrentVersion key and puts the old ones back.
class CurrentVersionValues {
 public:
  // The key needs query, set and delete rights, since the destructor may have to remove values as
  // well as rewrite them.
  CurrentVersionValues() {
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key_), ERROR_SUCCESS);
  }
  ~CurrentVersionValues() {
    for (auto& [name, saved] : saved_) {
      // An empty optional means that the value did not exist before the test, so restoring it
      // means deleting it.
      if (saved)
        RegSetValueExW(key_, name.c_str(), 0, saved->type, saved->data.data(),
                       static_cast<DWORD>(saved->data.size()));
      else
        RegDeleteValueW(key_, name.c_str());
    }
    RegCloseKey(key_);
  }

  // Saving comes before writing, otherwise the old value would be lost.
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    Save(name);
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
  }
  // The size is in bytes and includes the terminating null.
  void SetText(const wchar_t* name, const std::wstring& text) {
    Set(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  void SetDword(const wchar_t* name, DWORD value) { Set(name, REG_DWORD, &value, 4); }

 private:
  // Keeps only the first reading of each name. A second Set would otherwise save the test's own
  // value, and the destructor would restore that instead of the original.
  void Save(const wchar_t* name) {
    for (auto& entry : saved_)
      if (entry.first == name) return;
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<SavedValue> saved;
    // The first query passes no buffer and obtains only the type and size, which then set the
    // length of the vector for the second. If it fails, `saved` stays empty.
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
      saved = SavedValue{type, std::vector<BYTE>(bytes)};
      RegQueryValueExW(key_, name, nullptr, &type, saved->data.data(), &bytes);
    }
    saved_.emplace_back(name, saved);
  }

  HKEY key_ = nullptr;
  std::vector<std::pair<std::wstring, std::optional<SavedValue>>> saved_;
};

struct RegistryCase {
  const char* name;
  const wchar_t* currentBuild;
  std::optional<DWORD> ubr;  // std::nullopt: stored as text instead
  bool read;
  int32_t buildNumber;
};

TEST(GateRealFacts, QueryWin10VerInfoReadsTheRegistry) {
  const RegistryCase cases[] = {
      {"a later build", L"22631", 2861u, true, 22631},
      {"UBR stored as text", L"22631", std::nullopt, false, 22631},
      {"CurrentBuild without a number", L"next", 2861u, false, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Created anew for each row, so the destructor restores the registry before the next row
    // changes it.
    CurrentVersionValues values;
    values.SetText(L"CurrentBuild", row.currentBuild);
    if (row.ubr)
      values.SetDword(L"UBR", *row.ubr);
    else
      values.SetText(L"UBR", L"2861");
    int32_t buildNumber = 0;
    uint32_t ubr = 0;
    EXPECT_EQ(QueryWin10VerInfo(platform::RealOsFacts(), &buildNumber, &ubr), row.read);
    // With UBR stored as text only the failure is checked. The row with "next" still compares both
    // outputs: the build is 0 and UBR is 2861 although the query as a whole returns false.
    if (row.ubr) {
      EXPECT_EQ(buildNumber, row.buildNumber);
      EXPECT_EQ(ubr, *row.ubr);
    }
  }
}

TEST(GateRealFacts, TheSystemReportsWindows10OrEarlierAndPasses) {
  OsVersionRecord record = {};
  EXPECT_TRUE(DsGetVersionEx(platform::RealOsFacts(), &record));
  OSVERSIONINFOW actual = {};
  actual.dwOSVersionInfoSize = sizeof(actual);
  ASSERT_TRUE(GetVersionExW(&actual));
  // A lower bound only, because GetVersionExW can understate the version and DsGetVersionEx may
  // have replaced its answer.
  EXPECT_GE(record.majorVersion, actual.dwMajorVersion);
  EXPECT_LE(record.majorVersion, 10u);
  EXPECT_TRUE(CheckOsCompatibility());
}

// A version reading that reports what the row says, as GetVersionExW does
// for a program whose manifest names no later system.
OSVERSIONINFOW g_reported = {};
// A plain function pointer cannot capture the current row, so the values travel through
// g_reported. The other fields of the caller's structure stay as they were.
int __stdcall ReportedVersion(void* versionInfo) {
  auto* info = static_cast<OSVERSIONINFOW*>(versionInfo);
  info->dwMajorVersion = g_reported.dwMajorVersion;
  info->dwMinorVersion = g_reported.dwMinorVersion;
  info->dwBuildNumber = g_reported.dwBuildNumber;
  return TRUE;
}

struct VersionCase {
  const char* name;
  DWORD major, minor, build;  // what the first reading reports
  bool truthFromRtl;          // whether the record then holds RtlGetVersion's values
};

TEST(GateRealFacts, AnUnderstatedVersionIsReplacedByRtlGetVersion) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW truth = {};
  truth.dwOSVersionInfoSize = sizeof truth;
  // The function is looked up in ntdll at run time. The step through void* avoids compiler
  // warnings about casting between unrelated function types.
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(rtlGetVersion, nullptr);
  ASSERT_EQ(rtlGetVersion(&truth), 0);
  // The first three rows expect the system's own numbers in place of the reported ones. The 6.1
  // row has to keep 6, 1 and 7601 as reported, so its record shows that the second reading was not
  // used.
  const VersionCase cases[] = {
      {"6.2, what Windows tells a program without a manifest", 6, 2, 9200, true},
      {"6.3", 6, 3, 9600, true},
      {"10.0 of an older build", 10, 0, 10240, true},
      {"6.1, below the version that can understate", 6, 1, 7601, false},
  };
  for (const VersionCase& row : cases) {
    SCOPED_TRACE(row.name);
    g_reported.dwMajorVersion = row.major;
    g_reported.dwMinorVersion = row.minor;
    g_reported.dwBuildNumber = row.build;
    const auto previous = platform::win32::SetVersionReader(&ReportedVersion);
    OsVersionRecord record = {};
    EXPECT_TRUE(DsGetVersionEx(platform::RealOsFacts(), &record));
    // Put back before the comparisons, so that neither a failed check nor a later test meets the
    // replaced reader.
    platform::win32::SetVersionReader(previous);
    if (row.truthFromRtl) {
      EXPECT_EQ(record.majorVersion, truth.dwMajorVersion);
      EXPECT_EQ(record.minorVersion, truth.dwMinorVersion);
      EXPECT_EQ(record.buildNumber, truth.dwBuildNumber);
    } else {
      EXPECT_EQ(record.majorVersion, row.major);
      EXPECT_EQ(record.minorVersion, row.minor);
      EXPECT_EQ(record.buildNumber, row.build);
    }
  }
}

// "entbw.dat" beside the test program, removed at the end.
class ConfigFileBesideModule {
 public:
  // The module path ends in the program's file name, which the ".." takes away again, leaving
  // "entbw.dat" in the same directory. Binary mode writes the "\r\n" pairs as given, where text
  // mode would add another "\r" to each.
  explicit ConfigFileBesideModule(const std::string& content)
      : path_(platform::AppendPath(platform::ModuleFilePath(nullptr), u"..\\entbw.dat")) {
    FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path_.c_str()), L"wb");
    EXPECT_NE(file, nullptr);
    if (!file) return;
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
  }
  // The object has to outlive the query, since the file goes with it.
  ~ConfigFileBesideModule() { DeleteFileW(reinterpret_cast<const wchar_t*>(path_.c_str())); }

 private:
  std::u16string path_;
};

TEST(GateRealFacts, QueryOsCompConfigReadsEntbwDatBesideTheModule) {
  std::string blackList;
  std::vector<std::u16string> expected;
  // Entries grow from 8 to 10 characters with their separator, so the loop stops at exactly 1500
  // characters after 161 entries (80 + 810 + 610). A reader with a short fixed buffer would lose
  // the rest.
  for (int i = 0; blackList.size() < 1500; ++i) {
    std::string entry = "20000." + std::to_string(i);
    blackList += entry + "|";
    expected.emplace_back(entry.begin(), entry.end());
  }
  // The last entry has no separator after it. It is found only if the value is read to its end and
  // the final piece is kept.
  blackList += "22631.2861";
  expected.push_back(u"22631.2861");
  // The first section holds the same key with the value 5, so a reader that ignores section names
  // would return 5 instead of 26100.
  ConfigFileBesideModule file(
      "[Other]\r\nMaxSupportBuild=5\r\n[OsCompatibility]\r\n"
      "MaxSupportBuild=26100\r\nBlackList=" +
      blackList + "\r\n");

  uint32_t maxSupportBuild = 0;
  std::vector<std::u16string> entries;
  EXPECT_TRUE(QueryOsCompConfig(platform::RealOsFacts(), &maxSupportBuild, &entries));
  EXPECT_EQ(maxSupportBuild, 26100u);
  EXPECT_EQ(entries, expected);
}

}  // namespace
