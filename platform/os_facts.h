// What the OS compatibility gate learns from the system: the version record,
// registry values, the private profile file and the module's own path. The
// gate's logic runs on this interface, so that it is the same code on the real
// system (platform/os_facts.h) and under the tests' own facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Same layout as the Windows OSVERSIONINFOW.
struct OsVersionRecord {
  uint32_t size;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  char16_t csdVersion[128];
};
static_assert(sizeof(OsVersionRecord) == 276, "OSVERSIONINFOW layout");
static_assert(offsetof(OsVersionRecord, size) == 0, "OSVERSIONINFOW layout");
static_assert(offsetof(OsVersionRecord, majorVersion) == 4, "OSVERSIONINFOW layout");
static_assert(offsetof(OsVersionRecord, minorVersion) == 8, "OSVERSIONINFOW layout");
static_assert(offsetof(OsVersionRecord, buildNumber) == 12, "OSVERSIONINFOW layout");
static_assert(offsetof(OsVersionRecord, platformId) == 16, "OSVERSIONINFOW layout");
static_assert(offsetof(OsVersionRecord, csdVersion) == 20, "OSVERSIONINFOW layout");

constexpr uint32_t kOsVersionRecordSize = sizeof(OsVersionRecord);

// Registry value types and error codes, as Windows numbers them.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidData = 13;

class OsFacts {
 public:
  using KeyHandle = void*;

  virtual ~OsFacts() = default;

  // GetVersionExW on a record whose size field is set; false on failure.
  virtual bool GetVersionEx(OsVersionRecord* record) = 0;
  // SHGetValueW of the text value "CurrentVersion" of
  // HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion into a 64-byte buffer;
  // false on failure.
  virtual bool CurrentVersionText(std::u16string* text) = 0;
  // GetVersion: major version in the lowest byte, minor in the next.
  virtual uint32_t GetVersion() = 0;
  // RtlGetVersion of the loaded ntdll.dll on a record whose size field is
  // set; false when there is no such function or it does not return 0.
  virtual bool RtlGetVersion(OsVersionRecord* record) = 0;

  // RegOpenKeyExW under HKEY_LOCAL_MACHINE for reading values only; returns
  // the registry's error code, and on success a key for QueryValue/CloseKey.
  virtual uint32_t OpenLocalMachineKey(const char16_t* subKey, KeyHandle* key) = 0;
  // RegQueryValueExW: *bytes is the buffer size in, the value's size out.
  virtual uint32_t QueryValue(KeyHandle key, const char16_t* name, uint32_t* type, void* data,
                              uint32_t* bytes) = 0;
  virtual void CloseKey(KeyHandle key) = 0;

  // GetPrivateProfileIntW.
  virtual uint32_t ProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                              const std::u16string& file) = 0;
  // GetPrivateProfileStringW: copies at most size - 1 characters and a NUL,
  // returns the number of characters copied (size - 1 when cut short).
  virtual uint32_t ProfileString(const char16_t* section, const char16_t* key,
                                 const char16_t* fallback, char16_t* buffer, uint32_t size,
                                 const std::u16string& file) = 0;

  // Full file name of the service module (at most 260 characters).
  virtual std::u16string ModuleFilePath() = 0;
};
