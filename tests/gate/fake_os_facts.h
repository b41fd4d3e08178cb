// System facts set up by a test: a version record, registry values, the
// contents of "entbw.dat" and the module path, with a record of what the
// gate asked for.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_facts.h"

namespace gate_test {

// Type and bytes are kept apart so that a test can pair a type with data that does not belong to
// it.
struct RegistryValue {
  uint32_t type = kRegSz;
  std::vector<uint8_t> data;
};

// The stored bytes include the terminating null, as registry strings normally do: "22631" becomes
// (5 + 1) * 2 = 12 bytes.
inline RegistryValue Text(const std::u16string& text, uint32_t type = kRegSz) {
  RegistryValue value{type, {}};
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  value.data.assign(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
  return value;
}

inline RegistryValue Dword(uint32_t number, uint32_t type = kRegDword) {
  RegistryValue value{type, std::vector<uint8_t>(4)};
  std::memcpy(value.data.data(), &number, 4);
  return value;
}

// Tests change the public fields before calling the gate and read the counters and lists
// afterwards. The object's own address serves as the key handle, which lets QueryValue and
// CloseKey recognise a handle that OpenLocalMachineKey did not give out.
class FakeOsFacts : public OsFacts {
 public:
  // What GetVersionExW reports; std::nullopt makes it fail.
  std::optional<OsVersionRecord> versionEx = Version(11, 0);
  std::optional<std::u16string> currentVersionText;
  uint32_t version = 0;
  std::optional<OsVersionRecord> rtlVersion;

  // Any other value is returned by OpenLocalMachineKey for the expected path, and keysOpened then
  // stays unchanged.
  uint32_t openError = kErrorSuccess;
  std::map<std::u16string, RegistryValue> registry;

  // Keys of the "OsCompatibility" section; std::nullopt: no such file.
  std::optional<std::map<std::u16string, std::u16string>> profile;
  std::u16string modulePath = u"C:\\svc\\VykNfDrvCtrlSvc.dll";

  // Only successful opens and closes of the right handle are counted, so equal numbers mean that
  // no key was left open.
  int keysOpened = 0;
  int keysClosed = 0;
  std::vector<std::u16string> profileFiles;
  std::vector<uint32_t> profileBufferSizes;

  static OsVersionRecord Version(uint32_t major, uint32_t minor) {
    return OsVersionRecord{kOsVersionRecordSize, major, minor, 22631, 2, {}};
  }

  // The caller has to set the size first, as with the Windows call. On failure the record is left
  // untouched.
  bool GetVersionEx(OsVersionRecord* record) override {
    if (record->size != kOsVersionRecordSize || !versionEx) return false;
    *record = *versionEx;
    return true;
  }
  bool CurrentVersionText(std::u16string* text) override {
    if (!currentVersionText) return false;
    *text = *currentVersionText;
    return true;
  }
  uint32_t GetVersion() override { return version; }
  // Succeeds only if the whole record is zero apart from its size, so a caller that reuses the
  // record of an earlier reading has to clear it first.
  bool RtlGetVersion(OsVersionRecord* record) override {
    OsVersionRecord zeroed = {};
    zeroed.size = kOsVersionRecordSize;
    if (!rtlVersion || std::memcmp(record, &zeroed, sizeof(zeroed)) != 0) return false;
    *record = *rtlVersion;
    return true;
  }

  uint32_t OpenLocalMachineKey(const char16_t* subKey, KeyHandle* key) override {
    if (std::u16string(subKey) != u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")
      return kErrorFileNotFound;
    if (openError != kErrorSuccess) return openError;
    ++keysOpened;
    *key = this;
    return kErrorSuccess;
  }
  // On entry *bytes is the room in `data`, on return the size of the value. With 12 stored bytes
  // and room for 8, the type and the size 12 are reported, nothing is copied and the result is
  // 234. An unknown name leaves all outputs untouched.
  uint32_t QueryValue(KeyHandle key, const char16_t* name, uint32_t* type, void* data,
                      uint32_t* bytes) override {
    if (key != this) return 6;  // ERROR_INVALID_HANDLE
    auto it = registry.find(name);
    if (it == registry.end()) return kErrorFileNotFound;
    const RegistryValue& value = it->second;
    uint32_t size = static_cast<uint32_t>(value.data.size());
    *type = value.type;
    if (size > *bytes) {
      *bytes = size;
      return 234;  // ERROR_MORE_DATA
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(data, value.data.data(), size);
    *bytes = size;
    return kErrorSuccess;
  }
  void CloseKey(KeyHandle key) override {
    if (key == this) ++keysClosed;
  }

  // The fallback is for a missing key only. Text is read up to its first non-digit, so "26100x"
  // gives 26100 and "x" gives 0. A fallback of -1 comes back as 4294967295.
  uint32_t ProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                      const std::u16string& file) override {
    const std::u16string* text = ProfileValue(section, key, file);
    if (!text) return static_cast<uint32_t>(fallback);
    uint32_t number = 0;
    for (char16_t c : *text) {
      if (c < u'0' || c > u'9') break;
      number = number * 10 + static_cast<uint32_t>(c - u'0');
    }
    return number;
  }
  // Returns the characters copied without the terminator. "20000.0|20000.1" with a size of 8 gives
  // "20000.0" and 7, so a result of size - 1 tells the caller that the text may have been cut.
  uint32_t ProfileString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                         char16_t* buffer, uint32_t size, const std::u16string& file) override {
    profileBufferSizes.push_back(size);
    const std::u16string* found = ProfileValue(section, key, file);
    std::u16string text = found ? *found : std::u16string(fallback);
    // Without room for a terminator nothing may be written, and size - 1 below would wrap to
    // 4294967295.
    if (size == 0) return 0;
    uint32_t copied = std::min<uint32_t>(static_cast<uint32_t>(text.size()), size - 1);
    std::copy(text.begin(), text.begin() + copied, buffer);
    buffer[copied] = u'\0';
    return copied;
  }

  std::u16string ModuleFilePath() override { return modulePath; }

 private:
  const std::u16string* ProfileValue(const char16_t* section, const char16_t* key,
                                     const std::u16string& file) {
    // Recorded before any check, so a lookup counts even when there is no profile or the section
    // is wrong.
    profileFiles.push_back(file);
    if (!profile || std::u16string(section) != u"OsCompatibility") return nullptr;
    auto it = profile->find(key);
    return it == profile->end() ? nullptr : &it->second;
  }
};

}  // namespace gate_test
