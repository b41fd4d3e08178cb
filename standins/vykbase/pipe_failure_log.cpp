#include "standins/vykbase/pipe_failure_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace {

std::atomic<PipeLogSink> g_sink{nullptr};

}  // namespace

void SetPipeLogSink(PipeLogSink sink) { g_sink = sink; }

void LogPipeFailure(const wchar_t* format, ...) {
  wchar_t text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vswprintf(text, sizeof text / sizeof text[0], format, args);
  va_end(args);
  // Cut at the buffer's end, not dropped.
  if (length < 0) text[sizeof text / sizeof text[0] - 1] = L'\0';
  std::fprintf(stderr, "[vykbase] %ls\n", text);
  const PipeLogSink sink = g_sink.load();
  if (sink != nullptr) sink(text, kPipeFailureLevel);
}
