// The system facts of the OS compatibility gate, from Windows itself.
#include <shlwapi.h>
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/real_os_facts.h"

namespace platform {

namespace {

// On Windows wchar_t and char16_t are both 16-bit units but distinct types, so only the pointer
// type changes and no text is copied.
const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// RtlGetVersion and ReadVersionEx hand our record to Windows through pointer casts, so a size
// mismatch would let the system write past it.
static_assert(sizeof(OSVERSIONINFOW) == sizeof(OsVersionRecord), "same layout");
static_assert(kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ && kRegDword == REG_DWORD,
              "registry value types");
static_assert(kErrorInvalidData == ERROR_INVALID_DATA && kErrorFileNotFound == ERROR_FILE_NOT_FOUND,
              "error codes");

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

int __stdcall ReadVersionEx(void* versionInfo) {
  return ::GetVersionExW(static_cast<OSVERSIONINFOW*>(versionInfo));
}

// Atomic because SetVersionReader may swap the reader while GetVersionEx loads it. It is never
// null, since the setter turns null into ReadVersionEx, so GetVersionEx calls it unchecked.
std::atomic<win32::VersionReader> g_versionReader{&ReadVersionEx};

class WindowsOsFacts final : public OsFacts {
 public:
  bool GetVersionEx(OsVersionRecord* record) override {
    return g_versionReader.load()(record) != FALSE;
  }

  bool CurrentVersionText(std::u16string* text) override {
    wchar_t buffer[32] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(buffer);
    if (SHGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CurrentVersion", &type, buffer,
                    &bytes) != ERROR_SUCCESS)
      return false;
    // Index 31 is the last of the 32 units; a NUL there keeps the copy below inside the buffer
    // whatever the value holds.
    buffer[31] = L'\0';
    *text = reinterpret_cast<const char16_t*>(buffer);
    return true;
  }

  // The leading :: selects the Windows function; without it the method would call itself.
  uint32_t GetVersion() override { return ::GetVersion(); }

  bool RtlGetVersion(OsVersionRecord* record) override {
    // GetModuleHandleW takes no reference on the module, so there is nothing to free afterwards.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    auto function = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    // RtlGetVersion returns a status where 0 means success, the opposite of the BOOL that
    // GetVersionExW gives.
    return function && function(reinterpret_cast<OSVERSIONINFOW*>(record)) == 0;
  }

  // Reading two values needs no more than KEY_READ; all access would need
  // administrator rights.
  uint32_t OpenLocalMachineKey(const char16_t* subKey, KeyHandle* key) override {
    HKEY opened = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subKey), 0, KEY_READ, &opened);
    *key = opened;
    return static_cast<uint32_t>(error);
  }

  uint32_t QueryValue(KeyHandle key, const char16_t* name, uint32_t* type, void* data,
                      uint32_t* bytes) override {
    DWORD valueType = 0;
    // DWORD and uint32_t are distinct types of the same width, so locals carry the values across.
    // The size is copied back on failure too: with ERROR_MORE_DATA it tells the caller how many
    // bytes the value needs.
    DWORD size = *bytes;
    LONG error = RegQueryValueExW(static_cast<HKEY>(key), W(name), nullptr, &valueType,
                                  static_cast<BYTE*>(data), &size);
    *type = valueType;
    *bytes = size;
    return static_cast<uint32_t>(error);
  }

  void CloseKey(KeyHandle key) override {
    if (key) RegCloseKey(static_cast<HKEY>(key));
  }

  uint32_t ProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                      const std::u16string& file) override {
    // The result is unsigned, so a negative fallback comes back wrapped: -1 is returned as
    // 4294967295.
    return GetPrivateProfileIntW(W(section), W(key), fallback, W(file.c_str()));
  }

  uint32_t ProfileString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                         char16_t* buffer, uint32_t size, const std::u16string& file) override {
    return GetPrivateProfileStringW(W(section), W(key), W(fallback),
                                    reinterpret_cast<wchar_t*>(buffer), size, W(file.c_str()));
  }

  // Null selects the module that holds this code. The qualification is needed because this method
  // hides the namespace function of the same name.
  std::u16string ModuleFilePath() override { return platform::ModuleFilePath(nullptr); }
};

}  // namespace

OsFacts& RealOsFacts() {
  static OsFacts* facts = new WindowsOsFacts;  // never destroyed: used at exit
  return *facts;
}

namespace win32 {

VersionReader SetVersionReader(VersionReader reader) {
  // The exchange swaps and returns in one atomic step, so a caller can restore the earlier reader
  // by passing the returned one back in.
  return g_versionReader.exchange(reader != nullptr ? reader : &ReadVersionEx);
}

}  // namespace win32

}  // namespace platform
