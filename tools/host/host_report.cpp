#include "tools/host/host_report.h"

#include <cstdio>

#include "platform/platform.h"
#include "tools/host/host_log.h"

namespace {

HostLog* g_reportLog = nullptr;

}  // namespace

void Report(const std::string& line) {
  // The log is borrowed, not owned, so it has to be reset to null before the log object goes away.
  if (g_reportLog) {
    g_reportLog->WriteLine(line);
    return;
  }
  std::printf("VykHost: %s\n", line.c_str());
  std::fflush(stdout);
}

void ReportIntoLog(HostLog* log) { g_reportLog = log; }

void ReportLoggedReason(const HostLog& log) {
  const std::string lines = log.LinesSinceMark();
  if (lines.empty()) {
    Report("the service logged nothing about it");
    return;
  }
  Report("the service's log says why:");
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text.c_str(), text.size());
}
