#include "tools/host/service_mode.h"

#include <windows.h>

#include <cstdio>

#include "tools/host/host_log.h"
#include "tools/host/host_report.h"
#include "tools/host/host_setup.h"
#include "tools/host/hresult_text.h"
#include "tools/host/service_data_folder.h"
#include "tools/host/service_names.h"
#include "tools/host/service_status.h"
#include "tools/host/win32_error_text.h"

namespace {

// Start loads the driver I/O library and opens the pipe: quick, but the
// first start after boot may wait on a busy disk.
constexpr DWORD kStartWaitHint = 30000;
constexpr DWORD kStopWaitHint = 10000;

struct ServiceRun {
  std::u16string hostFolder;
  ServiceStatus status;
  HANDLE stopRequested = nullptr;
};

ServiceRun* g_run = nullptr;

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void* context) {
  auto* run = static_cast<ServiceRun*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      run->status.Pending(SERVICE_STOP_PENDING, kStopWaitHint);
      SetEvent(run->stopRequested);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Start and Stop run on this one thread: the instance mutex belongs to the
// thread that took it in Start, and only that thread can give it back.
void RunService(ServiceRun& run, IBwCtrlService* service, HostLog& log) {
  const vyk::HResult started = service->Start();
  Report("Start: " + DescribeHResult(started));
  if (vyk::Failed(started)) {
    // A Start that failed late leaves the pipe open; close it before ending.
    Report("Stop: " + DescribeHResult(service->Stop()));
    WriteStopLine(log, "Start " + DescribeHResult(started));
    run.status.Stopped(ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(started));
    return;
  }
  run.status.Running();
  Report("running as the service " + Utf8(reinterpret_cast<const char16_t*>(kServiceName)));
  WaitForSingleObject(run.stopRequested, INFINITE);
  run.status.Pending(SERVICE_STOP_PENDING, kStopWaitHint);
  const std::string stopped = DescribeHResult(service->Stop());
  Report("Stop: " + stopped);
  WriteStopLine(log, "Stop " + stopped);
  run.status.Stopped(NO_ERROR, 0);
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  ServiceRun& run = *g_run;
  if (!run.status.Register(&OnServiceControl, &run)) return;
  run.status.Pending(SERVICE_START_PENDING, kStartWaitHint);

  const std::u16string dataFolder = ServiceDataFolder();
  if (dataFolder.empty() || !PrepareDataFolder(dataFolder)) {
    run.status.Stopped(GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND, 0);
    return;
  }
  const HostOptions options = ServiceHostOptions(dataFolder);
  HostLog log(options.logFile);
  // A service has no console: the host's lines go to the service's log.
  ReportIntoLog(&log);
  StartHostLog(log);
  PassOptionsToStandIns(options);
  IBwCtrlService* service = LoadService(run.hostFolder, options);
  if (!service) {
    WriteStopLine(log, "no service object");
    run.status.Stopped(ERROR_MOD_NOT_FOUND, 0);
  } else {
    RunService(run, service, log);
  }
  ReportIntoLog(nullptr);
}

}  // namespace

int RunUnderServiceManager(const std::u16string& hostFolder) {
  static ServiceRun run;
  run.hostFolder = hostFolder;
  run.stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_run = &run;
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), &ServiceMain},
                                  {nullptr, nullptr}};
  if (!run.stopRequested || !StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr,
                 "VykHost: the word service is for the service control manager, which did not "
                 "start this process: %s. Install the service with VykHost install and start it "
                 "with VykHost start.\n",
                 Win32ErrorText(GetLastError()).c_str());
    return 1;
  }
  return 0;
}
