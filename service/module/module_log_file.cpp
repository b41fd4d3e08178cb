// The module log file "logs\<module file name>.log" beside the module,
// prepared while the module's static data is initialised at load and closed
// at unload. No message of this module is written through it.
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "platform/win32/win32_handles.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

class ModuleLogFile {
 public:
  ModuleLogFile() { Open(); }
  ModuleLogFile(const ModuleLogFile&) = delete;
  ModuleLogFile& operator=(const ModuleLogFile&) = delete;

 private:
  // The module's own path; false when it does not fit MAX_PATH, since a cut
  // path would name some other folder.
  static bool OwnPath(wchar_t (&path)[MAX_PATH]) {
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path, MAX_PATH);
    return n > 0 && n < MAX_PATH;
  }

  void Open() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t modulePath[MAX_PATH] = {};
    if (!OwnPath(folder) || !OwnPath(modulePath)) return;
    // Appending "..\logs" to the file's own path canonicalises to the folder
    // "logs" beside the module.
    if (!PathAppendW(folder, L"..\\logs")) return;
    if (!PathFileExistsW(folder)) CreateDirectoryW(folder, nullptr);
    std::wstring name = std::wstring(L"\\") + PathFindFileNameW(modulePath) + L".log";
    if (!PathAppendW(folder, name.c_str())) return;
    file_.reset(CreateFileW(folder, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return;
    DWORD high = 0;
    if (GetFileSize(file_.get(), &high) == 0 && high == 0) {
      const BYTE byteOrderMark[2] = {0xFF, 0xFE};
      DWORD written = 0;
      WriteFile(file_.get(), byteOrderMark, sizeof byteOrderMark, &written, nullptr);
    }
    SetFilePointer(file_.get(), 0, nullptr, FILE_END);
  }

  platform::KernelHandle file_;  // closed at unload
};

ModuleLogFile g_moduleLogFile;

}  // namespace
