// VykHost.exe: loads the base library stand-ins and the service module from
// its own folder, starts the service, runs until told to stop and stops it.
// Every step is reported in plain words. The words install, uninstall,
// start, stop and service lead to the Windows service mode instead.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "tools/host/fatal_end.h"
#include "tools/host/host_log.h"
#include "tools/host/host_options.h"
#include "tools/host/host_report.h"
#include "tools/host/host_setup.h"
#include "tools/host/hresult_text.h"
#include "tools/host/service_commands.h"
#include "tools/host/stop_signal.h"
#include "version/vyk_version.h"

namespace {

int RunService(IBwCtrlService* service, const HostOptions& options, HostLog& log) {
  log.Mark();
  const vyk::HResult started = service->Start();
  Report("Start: " + DescribeHResult(started));
  const int exitCode = vyk::Failed(started) ? 2 : 0;
  if (exitCode != 0) ReportLoggedReason(log);
  if (exitCode == 0 || options.serveAfterFailedStart) {
    Report(options.runSeconds
               ? "running for " + std::to_string(*options.runSeconds) + " s"
               : "running; press Ctrl+C to stop, or set the event " + Utf8(StopEventName()));
    WaitForStop(options.runSeconds);
  }
  const std::string stopped = DescribeHResult(service->Stop());
  Report("Stop: " + stopped);
  WriteStopLine(log, "Stop " + stopped);
  ConfirmStopped();
  return exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallFatalEnd();
  const std::u16string folder = platform::RemoveFileSpec(platform::ModuleFilePath(nullptr));
  if (argc == 2 && std::wcscmp(argv[1], L"--version") == 0) {
    std::printf("VykHost %s\n", VYK_VERSION_TEXT);
    return 0;
  }
  if (IsServiceCommand(argc, argv)) return RunServiceCommand(argc, argv, folder);
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, folder, &options, &error)) {
    std::fprintf(stderr, "VykHost: %s\n%s", error.c_str(), kHostUsage);
    return 1;
  }
  if (options.help) {
    std::printf("%s%s", kHostUsage, kHostHelp);
    return 0;
  }
  if (!InstallStopSignal()) Report("could not install the stop signal; stop with --run-seconds");
  PassOptionsToStandIns(options);
  HostLog log(options.logFile);
  StartHostLog(log);
  IBwCtrlService* service = LoadService(folder, options);
  if (!service) {
    WriteStopLine(log, "no service object");
    return 3;
  }
  return RunService(service, options, log);
}
