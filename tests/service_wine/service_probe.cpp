// What the service control manager, the file system and the process list
// say about the installed service, one fact per line, for the service
// scenarios (Wine's sc answers only query):
//   service_probe status | config | exists | access PATH | processes NAME
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/scoped_handles.h"

namespace {

// The name under which the service is registered, as OpenServiceW expects it, not the display
// name.
constexpr wchar_t kServiceName[] = L"VykNfDrvCtrl";

// Asks for query rights alone, so the probe cannot change the service. Gives an empty handle when
// the manager or the service cannot be opened. The manager's handle closes on return, which does
// not affect the service handle.
ServiceHandle OpenOurService() {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ServiceHandle();
  return ServiceHandle(
      OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
}

// QueryServiceConfig2W into a buffer of the size it asks for.
std::vector<BYTE> Config2(SC_HANDLE service, DWORD level, DWORD* error) {
  // The first call has no buffer and is expected to fail; it is made for the size it stores in
  // needed.
  DWORD needed = 0;
  QueryServiceConfig2W(service, level, nullptr, 0, &needed);
  // At least one byte, so that data() points to storage even when no size came back. The
  // structure's strings and arrays lie inside this buffer, so the caller has to keep it while
  // reading them, and must look at the error first.
  std::vector<BYTE> buffer(needed ? needed : 1);
  *error =
      QueryServiceConfig2W(service, level, buffer.data(), needed, &needed) ? 0 : GetLastError();
  return buffer;
}

int Status() {
  ServiceHandle service = OpenOurService();
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  // A failed opening and a failed query share one message, and the error number tells them apart.
  if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                        reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
    std::printf("status unknown: error %lu\n", GetLastError());
    return 1;
  }
  // The specific code has a meaning just when win32 is 1066, the value that says the service set
  // its own code. The pid is 0 for a stopped service.
  std::printf("state=%lu pid=%lu win32=%lu specific=0x%08lX\n", status.dwCurrentState,
              status.dwProcessId, status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
  return 0;
}

void PrintRecovery(SC_HANDLE service) {
  DWORD error = 0;
  std::vector<BYTE> buffer = Config2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &error);
  const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
  // The error is tested first, because after a failed query the buffer holds no structure to read.
  // A service without recovery actions prints "recovery=none (error 0)".
  if (error != 0 || actions->cActions == 0) {
    std::printf("recovery=none (error %lu)\n", error);
    return;
  }
  std::printf("recovery=reset %lu s:", actions->dwResetPeriod);
  for (DWORD i = 0; i < actions->cActions; ++i) {
    // A restart after 5000 ms prints as " restart 5000 ms"; a reboot or a command to run prints as
    // "other".
    std::printf(" %s %lu ms",
                actions->lpsaActions[i].Type == SC_ACTION_RESTART ? "restart" : "other",
                actions->lpsaActions[i].Delay);
  }
  std::printf("\n");
}

int Config() {
  ServiceHandle service = OpenOurService();
  // Status tries to open the service again, prints the error of that attempt and returns 1.
  if (!service) return Status();
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  // Holds the structure and, behind it, the strings it points to, so it has to live until they are
  // printed.
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service.get(), config, needed, &needed)) return 1;
  std::printf("type=%lu\nstart=%lu\naccount=%ls\nbinary=%ls\ndisplay=%ls\n", config->dwServiceType,
              config->dwStartType, config->lpServiceStartName, config->lpBinaryPathName,
              config->lpDisplayName);
  DWORD error = 0;
  std::vector<BYTE> text = Config2(service.get(), SERVICE_CONFIG_DESCRIPTION, &error);
  const auto* description = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(text.data());
  // A service may have no description, which leaves the pointer null; the line is then printed
  // with nothing after the equals sign.
  std::printf("description=%ls\n",
              error == 0 && description->lpDescription ? description->lpDescription : L"");
  PrintRecovery(service.get());
  std::vector<BYTE> sid = Config2(service.get(), SERVICE_CONFIG_SERVICE_SID_INFO, &error);
  if (error == 0) {
    std::printf("sid type=%lu\n",
                reinterpret_cast<const SERVICE_SID_INFO*>(sid.data())->dwServiceSidType);
  } else {
    std::printf("sid type unknown (error %lu)\n", error);
  }
  return 0;
}

// A missing service is an answer too, so the exit code is 0 either way. The error tells a service
// that does not exist (1060) from one that could not be opened for another reason.
int Exists() {
  ServiceHandle service = OpenOurService();
  std::printf(service ? "installed\n" : "missing (error %lu)\n", GetLastError());
  return 0;
}

// The folder's access list as SDDL, with P when nothing is inherited.
int Access(const wchar_t* path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    std::printf("access unknown: error %lu\n", error);
    return 1;
  }
  // Windows allocates the descriptor and the text with LocalAlloc, so each goes to an owner that
  // frees it the matching way, also on the early return below.
  std::unique_ptr<void, LocalMemoryFree> owned(descriptor);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return 1;
  }
  std::unique_ptr<void, LocalMemoryFree> ownedText(text);
  std::printf("access=%ls\n", text);
  return 0;
}

int Processes(const wchar_t* name) {
  KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    // szExeFile is the file name without its folder, so NAME must be given without one; case does
    // not matter.
    if (_wcsicmp(entry.szExeFile, name) == 0) ++count;
  }
  std::printf("processes=%d\n", count);
  return 0;
}

}  // namespace

// Exit code 3 means wrong usage, apart from the 1 of a failed query. An access or processes
// command without its argument also ends there.
int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"status") return Status();
  if (what == L"config") return Config();
  if (what == L"exists") return Exists();
  if (what == L"access" && argc > 2) return Access(argv[2]);
  if (what == L"processes" && argc > 2) return Processes(argv[2]);
  std::fprintf(stderr,
               "usage: service_probe status | config | exists | access PATH | processes NAME\n");
  return 3;
}
