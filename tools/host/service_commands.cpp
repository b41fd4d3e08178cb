#include "tools/host/service_commands.h"

#include <cstdio>
#include <cwchar>

#include "platform/platform.h"
#include "tools/host/host_log.h"
#include "tools/host/host_report.h"
#include "tools/host/service_control.h"
#include "tools/host/service_data_folder.h"
#include "tools/host/service_mode.h"
#include "tools/host/service_names.h"

namespace {

enum class ServiceWord { kInstall, kUninstall, kStart, kStop, kService, kNone };

// The comparison is exact and case-sensitive: "Install" is no service word. Without a first
// argument argv[1] is not looked at.
ServiceWord WordOf(int argc, wchar_t** argv) {
  if (argc < 2) return ServiceWord::kNone;
  const struct {
    const wchar_t* text;
    ServiceWord word;
  } words[] = {{L"install", ServiceWord::kInstall},
               {L"uninstall", ServiceWord::kUninstall},
               {L"start", ServiceWord::kStart},
               {L"stop", ServiceWord::kStop},
               {kServiceModeWord, ServiceWord::kService}};
  for (const auto& known : words) {
    if (std::wcscmp(argv[1], known.text) == 0) return known.word;
  }
  return ServiceWord::kNone;
}

int Done(bool done) { return done ? 0 : 2; }

int RunServiceWord(ServiceWord word, const std::u16string& hostFolder) {
  switch (word) {
    case ServiceWord::kInstall:
      return Done(InstallService(platform::ModuleFilePath(nullptr)));
    case ServiceWord::kUninstall:
      return Done(UninstallService(hostFolder));
    case ServiceWord::kStart:
      return Done(StartInstalledService());
    case ServiceWord::kStop:
      return Done(StopInstalledService());
    case ServiceWord::kService:
      return RunUnderServiceManager(hostFolder);
    case ServiceWord::kNone:
      break;
  }
  return 1;
}

}  // namespace

bool IsServiceCommand(int argc, wchar_t** argv) { return WordOf(argc, argv) != ServiceWord::kNone; }

int RunServiceCommand(int argc, wchar_t** argv, const std::u16string& hostFolder) {
  const ServiceWord word = WordOf(argc, argv);
  // An installer runs install and uninstall without a console to show their
  // lines (and /qn asks for silence): --report-to-log writes them to the
  // service's log instead.
  const bool intoLog = argc == 3 && std::wcscmp(argv[2], kReportToLogOption) == 0 &&
                       (word == ServiceWord::kInstall || word == ServiceWord::kUninstall);
  if (argc > 2 && !intoLog) {
    std::fprintf(stderr, "VykHost: %ls takes no options but %ls (install, uninstall)\n", argv[1],
                 kReportToLogOption);
    return 1;
  }
  HostLog log(ServiceHostOptions(ServiceDataFolder()).logFile);
  if (intoLog) ReportIntoLog(&log);
  const int exitCode = RunServiceWord(word, hostFolder);
  ReportIntoLog(nullptr);
  return exitCode;
}
