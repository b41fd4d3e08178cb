// Native stand-in of the system facts: Windows 10, no registry key, no
// profile file, the fake platform's module path.
#include <atomic>

#include "platform/platform.h"
#include "platform/real_os_facts.h"

namespace platform {

namespace {

// Answers from fixed values and keeps no state. With registry and profile lookups finding nothing,
// callers get their own fallbacks or a not-found error.
class NativeOsFacts final : public OsFacts {
 public:
  bool GetVersionEx(OsVersionRecord* record) override { return FillWindows10(record); }
  bool CurrentVersionText(std::u16string* text) override {
    *text = u"6.3";
    return true;
  }
  uint32_t GetVersion() override {
    // The low byte is the major version, the next one the minor, and the high word the build:
    // 0x23F0 is 9200.
    return 0x23F0'0206;
  }  // 6.2.9200, as a manifestless program sees it
  bool RtlGetVersion(OsVersionRecord* record) override { return FillWindows10(record); }

  uint32_t OpenLocalMachineKey(const char16_t*, KeyHandle* key) override {
    *key = nullptr;
    return kErrorFileNotFound;
  }
  uint32_t QueryValue(KeyHandle, const char16_t*, uint32_t*, void*, uint32_t*) override {
    return kErrorFileNotFound;
  }
  void CloseKey(KeyHandle) override {}

  uint32_t ProfileInt(const char16_t*, const char16_t*, int32_t fallback,
                      const std::u16string&) override {
    // A negative fallback keeps its bit pattern: -1 comes back as 0xFFFFFFFF.
    return static_cast<uint32_t>(fallback);
  }
  uint32_t ProfileString(const char16_t*, const char16_t*, const char16_t* fallback,
                         char16_t* buffer, uint32_t size, const std::u16string&) override {
    if (size == 0) return 0;
    uint32_t n = 0;
    // Leaves room for the terminator: "abcdef" with size 4 is cut to "abc" and 3 is returned.
    for (; fallback[n] != u'\0' && n + 1 < size; ++n) buffer[n] = fallback[n];
    buffer[n] = u'\0';
    return n;
  }

  // The qualifier is needed because the member of the same name hides the namespace function.
  std::u16string ModuleFilePath() override { return platform::ModuleFilePath(nullptr); }

 private:
  static bool FillWindows10(OsVersionRecord* record) {
    *record = OsVersionRecord{kOsVersionRecordSize, 10, 0, 19045, 2, {}};
    return true;
  }
};

std::atomic<OsFacts*> g_substitute{nullptr};

}  // namespace

OsFacts& RealOsFacts() {
  static OsFacts* facts = new NativeOsFacts;  // never destroyed: used at exit
  // Loaded once, so the test and the dereference see the same pointer even if it is swapped
  // meanwhile.
  OsFacts* substitute = g_substitute.load();
  return substitute ? *substitute : *facts;
}

namespace fake {
// Null brings the native facts back. The object is not owned here and must outlive every use of a
// reference to it.
void SetOsFacts(OsFacts* facts) { g_substitute.store(facts); }
}  // namespace fake

}  // namespace platform
