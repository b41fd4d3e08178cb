// VykHost.exe: loads the base library stand-ins and the service module from
// its own folder, starts the service, runs until told to stop and stops it.
// Every step is reported in plain words.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "abi/IBwCtrlService.h"
#include "platform/platform.h"
#include "tools/host/fatal_end.h"
#include "tools/host/host_log.h"
#include "tools/host/host_options.h"
#include "tools/host/hresult_text.h"
#include "tools/host/stop_signal.h"
#include "version/vyk_version.h"

namespace {

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text.c_str(), text.size());
}

void Report(const std::string& line) {
  std::printf("VykHost: %s\n", line.c_str());
  std::fflush(stdout);
}

void SetVariable(const char16_t* name, const std::u16string& value) {
  SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(name),
                          reinterpret_cast<LPCWSTR>(value.c_str()));
  // The stand-ins read the C runtime's copy of the environment, which the
  // call above leaves as it was at process start.
  const std::u16string assignment = std::u16string(name) + u"=" + value;
  _wputenv(reinterpret_cast<const wchar_t*>(assignment.c_str()));
  Report(Utf8(name) + "=" + Utf8(value));
}

void* LoadBeside(const std::u16string& folder, const char16_t* name) {
  const std::u16string path = platform::AppendPath(folder, name);
  void* module = platform::LoadModule(path.c_str());
  if (module) {
    Report("loaded " + Utf8(path));
  } else {
    Report("could not load " + Utf8(path) + ", error " + std::to_string(platform::LastError()));
  }
  return module;
}

IBwCtrlService* ObtainService(void* module) {
  auto factory =
      reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(module, "CreateVYKObject"));
  if (!factory) {
    Report("the service module exports no CreateVYKObject");
    return nullptr;
  }
  void* service = nullptr;
  Report("CreateVYKObject(IBwCtrlService): " +
         DescribeHResult(factory(&IID_IBwCtrlService, &service)));
  return static_cast<IBwCtrlService*>(service);
}

// The service's own words for a refused Start, from the lines it logged.
void ReportRefusal(const HostLog& log) {
  const std::string lines = log.LinesSinceMark();
  if (lines.empty()) {
    Report("the service logged nothing about it");
    return;
  }
  Report("the service's log says why:");
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

int RunService(IBwCtrlService* service, const HostOptions& options, HostLog& log) {
  log.Mark();
  const vyk::HResult started = service->Start();
  Report("Start: " + DescribeHResult(started));
  const int exitCode = vyk::Failed(started) ? 2 : 0;
  if (exitCode != 0) ReportRefusal(log);
  if (exitCode == 0 || options.serveAfterFailedStart) {
    Report(options.runSeconds
               ? "running for " + std::to_string(*options.runSeconds) + " s"
               : "running; press Ctrl+C to stop, or set the event " + Utf8(StopEventName()));
    WaitForStop(options.runSeconds);
  }
  const std::string stopped = DescribeHResult(service->Stop());
  Report("Stop: " + stopped);
  log.WriteLine("stop, process id " + std::to_string(platform::CurrentProcessId()) + ", Stop " +
                stopped);
  ConfirmStopped();
  return exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallFatalEnd();
  const std::u16string folder = platform::RemoveFileSpec(platform::ModuleFilePath(nullptr));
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
  SetVariable(u"VYK_LOG_FILE", options.logFile);
  SetVariable(u"VYK_CONFIG_DIR", options.configDir);
  SetVariable(u"VYK_DRIVER_STATE_DIR", options.stateDir);
  if (options.memoryState) SetVariable(u"VYK_DRIVER_STATE_IN_MEMORY", u"1");
  Report("the log is written to " + Utf8(options.logFile));
  HostLog log(options.logFile);
  const std::string processId = std::to_string(platform::CurrentProcessId());
  if (!log.PublishPath(platform::CurrentProcessId())) {
    Report("could not publish where the log is; vykctl needs --log-file");
  }
  log.WriteLine("start, process id " + processId + ", version " VYK_VERSION_TEXT);

  if (options.withoutBase) {
    Report("VykBase.dll left unloaded (--without-base)");
  } else {
    LoadBeside(folder, u"VykBase.dll");
  }
  LoadBeside(folder, u"VykBase.win32.dll");
  LoadBeside(folder, u"Hollin.dll");
  void* module = LoadBeside(folder, u"VykNfDrvCtrlSvc.dll");
  IBwCtrlService* service = module ? ObtainService(module) : nullptr;
  if (!service) {
    log.WriteLine("stop, process id " + processId + ", no service object");
    return 3;
  }
  return RunService(service, options, log);
}
