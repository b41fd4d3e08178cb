/*
 * Readies the process before the service object is started: environment variables first, then the
 * modules, then the object itself from the service module's factory export. In service mode
 * PassOptionsToStandIns runs before LoadService, so the variables are in place when the modules
 * load. StartHostLog and WriteStopLine frame a run in the log, both with the process id.
 */
#include "tools/host/host_setup.h"

#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"
#include "tools/host/host_report.h"
#include "tools/host/hresult_text.h"
#include "version/vyk_version.h"

namespace {

void SetVariable(const char16_t* name, const std::u16string& value) {
  SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(name),
                          reinterpret_cast<LPCWSTR>(value.c_str()));
  // The stand-ins read the C runtime's copy of the environment, which the
  // call above leaves as it was at process start.
  const std::u16string assignment = std::u16string(name) + u"=" + value;
  // An empty value makes the assignment "NAME=", which _wputenv takes as a request to remove the
  // variable.
  _wputenv(reinterpret_cast<const wchar_t*>(assignment.c_str()));
  Report(Utf8(name) + "=" + Utf8(value));
}

// A failed load is only reported here; whether it matters is up to the caller, which gets null.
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
  // The pointer, not the HRESULT, tells the caller whether there is an object: it starts as null
  // and stays so when the factory leaves it untouched.
  void* service = nullptr;
  Report("CreateVYKObject(IBwCtrlService): " +
         DescribeHResult(factory(&IID_IBwCtrlService, &service)));
  return static_cast<IBwCtrlService*>(service);
}

std::string ProcessIdText() { return std::to_string(platform::CurrentProcessId()); }

}  // namespace

void StartHostLog(HostLog& log) {
  // A path that cannot be published is reported but does not stop the host; the start line is
  // written either way.
  if (!log.PublishPath(platform::CurrentProcessId())) {
    Report("could not publish where the log is; vykctl needs --log-file");
  }
  log.WriteLine("start, process id " + ProcessIdText() + ", version " VYK_VERSION_TEXT);
}

void WriteStopLine(HostLog& log, const std::string& how) {
  log.WriteLine("stop, process id " + ProcessIdText() + ", " + how);
}

void PassOptionsToStandIns(const HostOptions& options) {
  SetVariable(u"VYK_LOG_FILE", options.logFile);
  SetVariable(u"VYK_CONFIG_DIR", options.configDir);
  SetVariable(u"VYK_DRIVER_STATE_DIR", options.stateDir);
  if (options.memoryState) SetVariable(u"VYK_DRIVER_STATE_IN_MEMORY", u"1");
  Report("the log is written to " + Utf8(options.logFile));
}

IBwCtrlService* LoadService(const std::u16string& folder, const HostOptions& options) {
  if (options.withoutBase) {
    Report("VykBase.dll left unloaded (--without-base)");
  } else {
    LoadBeside(folder, u"VykBase.dll");
  }
  LoadBeside(folder, u"VykBase.win32.dll");
  LoadBeside(folder, u"Hollin.dll");
  // Only this module decides the result; a library above that fails to load is reported and the
  // loading goes on. No module is freed here, so the code behind the returned object stays mapped.
  void* module = LoadBeside(folder, u"VykNfDrvCtrlSvc.dll");
  return module ? ObtainService(module) : nullptr;
}
