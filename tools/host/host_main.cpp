// VykHost.exe: loads the base library stand-ins and the service module from
// its own folder, starts the service, runs until told to stop and stops it.
// Every step is reported in plain words. The words install, uninstall,
// start, stop and service lead to the Windows service mode instead.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "host_options.h"
#include "host_report.h"
#include "host_setup.h"
#include "hresult_text.h"
#include "platform/platform.h"
#include "service_commands.h"
#include "stop_signal.h"
#include "version/vyk_version.h"

namespace {

int RunService(IBwCtrlService* service, const HostOptions& options) {
  const vyk::HResult started = service->Start();
  Report("Start: " + DescribeHResult(started));
  const int exitCode = vyk::Failed(started) ? 2 : 0;
  if (exitCode == 0 || options.serveAfterFailedStart) {
    Report(options.runSeconds
               ? "running for " + std::to_string(*options.runSeconds) + " s"
               : "running; press Ctrl+C to stop, or set the event " + Utf8(StopEventName()));
    WaitForStop(options.runSeconds);
  }
  Report("Stop: " + DescribeHResult(service->Stop()));
  ConfirmStopped();
  return exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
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
  if (!InstallStopSignal()) Report("could not install the stop signal; stop with --run-seconds");
  PassOptionsToStandIns(options);
  IBwCtrlService* service = LoadService(folder, options);
  if (!service) return 3;
  return RunService(service, options);
}
