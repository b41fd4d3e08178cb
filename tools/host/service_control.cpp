#include "tools/host/service_control.h"

#include <windows.h>

#include <memory>

#include "platform/platform.h"
#include "tools/host/host_report.h"
#include "tools/host/host_log.h"
#include "tools/host/hresult_text.h"
#include "tools/host/scoped_handles.h"
#include "tools/host/service_data_folder.h"
#include "tools/host/service_names.h"
#include "tools/host/win32_error_text.h"

namespace {

// Generous bounds: a service that takes longer is reported, not waited for.
constexpr DWORD kStateTimeoutMilliseconds = 60000;
constexpr DWORD kProcessEndTimeoutMilliseconds = 15000;
// At 100 ms a poll, the 60000 ms bound is reached after 600 sleeps.
constexpr DWORD kPollMilliseconds = 100;

// Restart 5 s, 30 s and 60 s after the first, second and later failures;
// the count starts again after a day without one.
constexpr DWORD kFailureCountResetSeconds = 24 * 60 * 60;
// The system repeats the last entry for further failures, so a fourth one also waits 60 s. The
// array is not const because lpsaActions points to non-const data.
SC_ACTION kRecoveryActions[] = {
    {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};

const std::string kName = Utf8(reinterpret_cast<const char16_t*>(kServiceName));

// Call this straight after the failed call, while GetLastError still holds its code. It returns
// false so that callers can report and leave in one statement.
bool Fail(const std::string& what) {
  Report(what + ": " + Win32ErrorText(GetLastError()));
  return false;
}

ServiceHandle OpenManager(DWORD access) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) Fail("could not open the service control manager");
  return manager;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                              sizeof *status, &needed) != FALSE;
}

// Polls while the service is in the pending state; false when the query
// fails or the state stays pending past the bound.
bool WaitWhilePending(SC_HANDLE service, DWORD pending, SERVICE_STATUS_PROCESS* status) {
  // The query comes before the sleep, so a service that has already left the state costs no wait.
  // Only the sleeps count towards the bound, not the time the queries take.
  for (DWORD waited = 0;; waited += kPollMilliseconds) {
    if (!QueryStatus(service, status)) return Fail("could not query the service " + kName);
    // Leaving the pending state is all that true means; the caller must look at *status to see
    // whether the service reached the state it wanted.
    if (status->dwCurrentState != pending) return true;
    if (waited >= kStateTimeoutMilliseconds) {
      Report("the service " + kName + " is still pending after " +
             std::to_string(kStateTimeoutMilliseconds / 1000) + " s");
      return false;
    }
    Sleep(kPollMilliseconds);
  }
}

std::string DescribeExit(const SERVICE_STATUS_PROCESS& status) {
  // The service mode reports a failed Start with this code and puts Start's HRESULT into the
  // service-specific field; the cast turns it back.
  if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
    return "Start: " + DescribeHResult(static_cast<vyk::HResult>(status.dwServiceSpecificExitCode));
  }
  return Win32ErrorText(status.dwWin32ExitCode);
}

// Needs a handle with the stop and query rights. A service that is already stopped counts as
// success.
bool StopAndWait(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status = {};
  if (!QueryStatus(service, &status)) return Fail("could not query the service " + kName);
  if (status.dwCurrentState == SERVICE_STOPPED) {
    Report("the service " + kName + " is not running");
    return true;
  }
  // Opened before the stop request: afterwards the id may already be gone.
  KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId));
  SERVICE_STATUS stopped = {};
  // A service that is already stopping gets no second request. ERROR_SERVICE_NOT_ACTIVE means that
  // it stopped between the query and the request, which is the wanted outcome.
  if (status.dwCurrentState != SERVICE_STOP_PENDING &&
      !ControlService(service, SERVICE_CONTROL_STOP, &stopped) &&
      GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    return Fail("the service " + kName + " refused to stop");
  }
  if (!WaitWhilePending(service, SERVICE_STOP_PENDING, &status)) return false;
  if (status.dwCurrentState != SERVICE_STOPPED) {
    Report("the service " + kName + " did not stop");
    return false;
  }
  // A service can report itself stopped while its process still runs and holds its files and
  // modules. When the process could not be opened, this wait is skipped and the stopped state
  // alone decides.
  if (process &&
      WaitForSingleObject(process.get(), kProcessEndTimeoutMilliseconds) != WAIT_OBJECT_0) {
    Report("the service " + kName + " stopped but its process has not ended");
    return false;
  }
  Report("the service " + kName + " stopped");
  return true;
}

void ConfigureRecovery(SC_HANDLE service) {
  SERVICE_FAILURE_ACTIONSW actions = {};
  actions.dwResetPeriod = kFailureCountResetSeconds;
  // The count follows the array, but the report below spells out the delays and has to be changed
  // along with them.
  actions.cActions = sizeof kRecoveryActions / sizeof kRecoveryActions[0];
  actions.lpsaActions = kRecoveryActions;
  if (ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) {
    Report("recovery: restart after 5 s, 30 s and 60 s, failures counted again after a day");
  } else {
    // Only reported: an installation without recovery settings still counts as done.
    Fail("the system did not take the recovery settings");
  }
}

void ConfigureSidType(SC_HANDLE service) {
  // An unrestricted service SID is added to the service's process token, so that access can be
  // granted to this one service and not to all of LocalSystem.
  SERVICE_SID_INFO sid = {SERVICE_SID_TYPE_UNRESTRICTED};
  if (ChangeServiceConfig2W(service, SERVICE_CONFIG_SERVICE_SID_INFO, &sid)) {
    Report("the service has a SID of its own (NT SERVICE\\" + kName + ")");
  } else {
    Fail("the system did not take the service's own SID type; it runs with LocalSystem's");
  }
}

// Only the description can make this fail; the recovery settings and the SID type are extras whose
// failure is merely reported.
bool Configure(SC_HANDLE service) {
  SERVICE_DESCRIPTIONW description = {const_cast<wchar_t*>(kServiceDescription)};
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description)) {
    return Fail("could not set the description of the service " + kName);
  }
  ConfigureRecovery(service);
  ConfigureSidType(service);
  return true;
}

// The command line that the service is registered with now; empty when it
// cannot be read.
std::wstring RegisteredCommandLine(SC_HANDLE service) {
  DWORD needed = 0;
  QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[needed]);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
  if (!QueryServiceConfigW(service, config, needed, &needed) || !config->lpBinaryPathName) {
    return {};
  }
  return config->lpBinaryPathName;
}

std::string WideUtf8(const std::wstring& text) {
  return Utf8(std::u16string(text.begin(), text.end()));
}

ServiceHandle CreateOrUpdate(SC_HANDLE manager, const std::wstring& commandLine) {
  ServiceHandle service(
      CreateServiceW(manager, kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (service) {
    Report("registered the service " + kName + " (automatic start, LocalSystem): " +
           WideUtf8(commandLine));
    return service;
  }
  if (GetLastError() != ERROR_SERVICE_EXISTS) {
    Fail("could not register the service " + kName);
    return ServiceHandle();
  }
  service.reset(OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS));
  const std::wstring before = service ? RegisteredCommandLine(service.get()) : std::wstring();
  if (!service ||
      !ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                            SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr, nullptr,
                            L"LocalSystem", L"", kServiceDisplayName)) {
    Fail("could not update the registered service " + kName);
    return ServiceHandle();
  }
  Report("updated the registered service " + kName + " (automatic start, LocalSystem): " +
         WideUtf8(commandLine));
  if (!before.empty() && CompareStringOrdinal(before.c_str(), -1, commandLine.c_str(), -1,
                                              TRUE) != CSTR_EQUAL) {
    Report("warning: the service was registered as " + WideUtf8(before) +
           "; it now runs this VykHost.exe instead");
  }
  return service;
}

// On an empty handle *missing tells "not installed" from other failures. It stays untouched when
// the manager cannot be opened, so callers set it to false first. The service handle remains valid
// after the manager's handle is closed on return.
ServiceHandle OpenService(DWORD access, bool* missing) {
  ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
  if (!manager) return ServiceHandle();
  ServiceHandle service(OpenServiceW(manager.get(), kServiceName, access));
  *missing = !service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  if (!service && !*missing) Fail("could not open the service " + kName);
  if (*missing) Report("the service " + kName + " is not installed");
  return service;
}

// The service module keeps an (empty) log file in "logs" beside itself;
// once the service has stopped nothing holds it, and the folder would keep
// the program's folder from being removed.
void RemoveModuleLogFolder(const std::u16string& hostFolder) {
  const std::u16string logs = platform::AppendPath(hostFolder, u"logs");
  const std::u16string file = platform::AppendPath(logs, u"VykNfDrvCtrlSvc.dll.log");
  const auto* path = reinterpret_cast<const wchar_t*>(file.c_str());
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  // The file goes first, since RemoveDirectoryW takes only an empty folder. Any other file in it
  // makes the removal fail, which is reported but does not fail the uninstall.
  if (!DeleteFileW(path) || !RemoveDirectoryW(reinterpret_cast<const wchar_t*>(logs.c_str()))) {
    Fail("could not remove " + Utf8(logs));
    return;
  }
  Report("removed " + Utf8(logs));
}

}  // namespace

bool InstallService(const std::u16string& hostPath) {
  const std::u16string dataFolder = ServiceDataFolder();
  // The folder comes before the registration, so a failure here leaves the service control
  // manager's entries as they were.
  if (dataFolder.empty() || !PrepareDataFolder(dataFolder)) {
    return Fail("could not prepare the data folder " + Utf8(dataFolder));
  }
  Report("data folder " + Utf8(dataFolder) + ": written by SYSTEM and the Administrators only");
  ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (!manager) return false;
  // The quotes keep a path with spaces in one piece, so that the mode word arrives as argv[1],
  // where WordOf looks for it.
  const std::wstring commandLine =
      L"\"" + std::wstring(hostPath.begin(), hostPath.end()) + L"\" " + kServiceModeWord;
  ServiceHandle service = CreateOrUpdate(manager.get(), commandLine);
  return service && Configure(service.get());
}

bool UninstallService(const std::u16string& hostFolder) {
  ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
  if (!manager) return false;
  ServiceHandle service(
      OpenServiceW(manager.get(), kServiceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  const bool missing = !service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  if (!service && !missing) return Fail("could not open the service " + kName);
  // An installer's own removal deletes the service before this runs.
  if (missing) Report("the service " + kName + " is not registered (any more): nothing to delete");
  if (service) {
    if (!StopAndWait(service.get())) return false;
    if (!DeleteService(service.get())) return Fail("could not delete the service " + kName);
    Report("deleted the service " + kName);
  }
  RemoveModuleLogFolder(hostFolder);
  return true;
}

bool StartInstalledService() {
  bool missing = false;
  ServiceHandle service = OpenService(SERVICE_START | SERVICE_QUERY_STATUS, &missing);
  if (!service) return false;
  // What the service logs while it starts is its reason, should it stop again.
  HostLog log(ServiceHostOptions(ServiceDataFolder()).logFile);
  log.Mark();
  if (!StartServiceW(service.get(), 0, nullptr)) {
    if (GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return Fail("could not start " + kName);
    Report("the service " + kName + " is already running");
    return true;
  }
  SERVICE_STATUS_PROCESS status = {};
  if (!WaitWhilePending(service.get(), SERVICE_START_PENDING, &status)) return false;
  if (status.dwCurrentState != SERVICE_RUNNING) {
    Report("the service " + kName + " stopped again: " + DescribeExit(status));
    ReportLoggedReason(log);
    return false;
  }
  Report("the service " + kName + " is running, process id " + std::to_string(status.dwProcessId));
  return true;
}

bool StopInstalledService() {
  bool missing = false;
  ServiceHandle service = OpenService(SERVICE_STOP | SERVICE_QUERY_STATUS, &missing);
  // A missing service makes this command fail, unlike uninstall, while an installed one that is
  // not running counts as done.
  return service && StopAndWait(service.get());
}
