#include "tools/host/host_options.h"

#include <shlobj.h>
#include <windows.h>

#include <cwchar>
#include <utility>

#include "platform/platform.h"
#include "tools/host/service_names.h"

const char kHostUsage[] =
    "usage: VykHost [--log-file PATH] [--config-dir DIR] [--state-dir DIR]\n"
    "               [--run-seconds N] [--without-base] [--serve-after-failed-start]\n"
    "               [--memory-state] [--help]\n"
    "       VykHost install | uninstall | start | stop | --version\n";

const char kHostHelp[] =
    "Loads the base library stand-ins and the service VykNfDrvCtrlSvc.dll from\n"
    "its own folder, starts the service and runs until Ctrl+C, closing the\n"
    "console, shutdown, vykctl stop or the event Local\\VykHostStop-<pid>; then\n"
    "stops it. Under Wine, build/win32/wine-run.sh passes SIGTERM and SIGHUP on\n"
    "as Ctrl+C.\n"
    "  --log-file PATH       the service's log (default VykHost.log beside the host,\n"
    "                        or in <LocalAppData>\\Vyk\\VykNfDrvCtrl where the host's\n"
    "                        folder may not be written); its folder must exist\n"
    "  --config-dir DIR      where the log settings dslog.dat are looked for; must exist\n"
    "  --state-dir DIR       the simulated driver's state; must exist\n"
    "  --run-seconds N       stop after N seconds\n"
    "  --without-base        leave VykBase.dll unloaded (Start then fails)\n"
    "  --serve-after-failed-start  keep running when Start fails\n"
    "  --memory-state        the simulated driver keeps its state in memory\n"
    "Exit: 0 the service ran and stopped, 1 usage error, 2 Start failed,\n"
    "3 the service module or its object could not be had, 4 a fatal error\n"
    "(an unhandled exception, abort, std::terminate) ended the host at once.\n"
    "As a Windows service (run as administrator; the service keeps its state,\n"
    "dslog.dat and log in <ProgramData>\\Vyk\\VykNfDrvCtrl):\n"
    "  install     register this VykHost.exe as the service VykNfDrvCtrl\n"
    "              (automatic start, LocalSystem, restart on failure)\n"
    "  start       start it and wait until it runs or has stopped again\n"
    "  stop        stop it and wait until its process has ended\n"
    "  uninstall   stop it if it runs and delete it\n"
    "  install --report-to-log, uninstall --report-to-log: the lines go to the\n"
    "              service's log instead of the console (for an installer)\n"
    "  --version   print the version\n"
    "Exit: 0 done, 1 usage error, 2 the service control manager refused or the\n"
    "service did not follow (the reason is printed).\n";

namespace {

// Both character types are 16 bits wide on Windows, so the text is only viewed differently, then
// copied.
std::u16string U16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Refuses empty text, trailing characters and more than 365 days (31536000 seconds). A number too
// large for wcstoul comes back as its maximum and fails the same limit. The leading minus needs
// its own test because wcstoul accepts it and wraps: "-4294967295" would read as 1.
bool ParseSeconds(const wchar_t* text, unsigned* seconds) {
  wchar_t* end = nullptr;
  unsigned long value = std::wcstoul(text, &end, 10);
  if (end == text || *end != L'\0' || text[0] == L'-' || value > 86400u * 365) return false;
  *seconds = static_cast<unsigned>(value);
  return true;
}

bool CanAppend(const std::u16string& path) {
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// VykHost.log beside the host, unless its user may not write there (Program
// Files, where the package installs it, for a user who is not elevated):
// then the user's own <LocalAppData>\Vyk\VykNfDrvCtrl, rather than a log
// that is lost.
std::u16string WritableDefaultLog(const std::u16string& hostFolder) {
  const std::u16string beside = platform::AppendPath(hostFolder, kHostLogName);
  if (CanAppend(beside)) return beside;
  wchar_t local[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, local))) {
    return beside;
  }
  const std::u16string vyk =
      platform::AppendPath(reinterpret_cast<const char16_t*>(local), u"Vyk");
  const std::u16string folder =
      platform::AppendPath(reinterpret_cast<const char16_t*>(local), kServiceDataSubfolder);
  CreateDirectoryW(reinterpret_cast<const wchar_t*>(vyk.c_str()), nullptr);
  CreateDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str()), nullptr);
  return platform::AppendPath(folder, kHostLogName);
}

}  // namespace

bool ParseHostOptions(int argc, wchar_t** argv, const std::u16string& hostFolder,
                      HostOptions* options, std::string* error) {
  options->logFile.clear();  // the default is found once the options are read
  options->configDir = hostFolder;
  options->stateDir = hostFolder;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--help" || option == L"-h" || option == L"/?" || option == L"-?") {
      options->help = true;
      return true;
    }
    const std::pair<const wchar_t*, bool*> flags[] = {
        {L"--without-base", &options->withoutBase},
        {L"--serve-after-failed-start", &options->serveAfterFailedStart},
        {L"--memory-state", &options->memoryState},
    };
    bool* flag = nullptr;
    for (const auto& [name, field] : flags) {
      if (option == name) flag = field;
    }
    if (flag) {
      *flag = true;
      continue;
    }
    std::u16string* path = option == L"--log-file"     ? &options->logFile
                           : option == L"--config-dir" ? &options->configDir
                           : option == L"--state-dir"  ? &options->stateDir
                                                       : nullptr;
    if (!path && option != L"--run-seconds") {
      *error = "unknown option " + platform::Utf16ToUtf8(U16(argv[i]).c_str(), option.size());
      return false;
    }
    if (i + 1 >= argc) {
      *error = "a value must follow " + platform::Utf16ToUtf8(U16(argv[i]).c_str(), option.size());
      return false;
    }
    const wchar_t* value = argv[++i];
    if (path) {
      *path = U16(value);
      continue;
    }
    unsigned seconds = 0;
    if (!ParseSeconds(value, &seconds)) {
      *error = "--run-seconds takes a whole number of seconds";
      return false;
    }
    options->runSeconds = seconds;
  }
  if (options->logFile.empty()) options->logFile = WritableDefaultLog(hostFolder);
  // A missing folder would silently turn the simulated driver's persistence
  // off, lose every line of the log, or leave dslog.dat unread.
  const struct {
    const char* option;
    std::u16string folder;
  } folders[] = {{"--state-dir", options->stateDir},
                 {"--config-dir", options->configDir},
                 {"--log-file", platform::RemoveFileSpec(options->logFile)}};
  for (const auto& [option, folder] : folders) {
    if (folder.empty() || IsFolder(folder)) continue;
    const std::string shown = platform::Utf16ToUtf8(folder.c_str(), folder.size());
    *error = std::string(option) + (std::string(option) == "--log-file" ? ": its folder " : " ") +
             shown + " is no folder";
    return false;
  }
  return true;
}
