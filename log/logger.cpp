// Placeholder until the logger lands: every message is suppressed.
#include "logger.h"

CLogger::CLogger() = default;

bool CLogger::WriteWArgs(int32_t, const char16_t*, const FormatArg*, size_t) { return true; }
bool CLogger::WriteAArgs(int32_t, const char*, const FormatArg*, size_t) { return true; }
bool CLogger::ReadLogConfig() { return false; }

CLogger& GetTraceLogger() {
  static CLogger* logger = new CLogger;
  return *logger;
}

CLogger& GetErrorLogger() {
  static CLogger* logger = new CLogger;
  return *logger;
}
