#include "host_report.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

std::FILE* g_reportFile = nullptr;

}  // namespace

void Report(const std::string& line) {
  std::FILE* file = g_reportFile ? g_reportFile : stdout;
  std::fprintf(file, "VykHost: %s\n", line.c_str());
  std::fflush(file);
}

bool ReportIntoFile(const std::u16string& path) {
  std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"ab");
  if (!file) return false;
  g_reportFile = file;
  return true;
}

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text.c_str(), text.size());
}
