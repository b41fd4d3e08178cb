#include "tools/host/fatal_end.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// Only calls that are safe while the process may be in any state: no heap,
// no locks of the C runtime.
[[noreturn]] void EndNow(const char* what) {
  char line[160];
  const int length =
      wsprintfA(line, "VykHost: fatal: %s; the host ends (exit code %u)\r\n", what, kFatalExitCode);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), kFatalExitCode);
  for (;;) Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  char what[64];
  wsprintfA(
      what, "unhandled exception 0x%08lX",
      exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0ul);
  EndNow(what);
}

void OnAbort(int) { EndNow("abort"); }

void OnTerminate() { EndNow("std::terminate"); }

}  // namespace

void InstallFatalEnd() {
  // The modules share the process's exception filter and the C runtime's
  // abort signal; each module's own std::terminate ends in abort.
  SetUnhandledExceptionFilter(&OnUnhandledException);
  std::signal(SIGABRT, &OnAbort);
  std::set_terminate(&OnTerminate);
  // No dialog box may hold a dying process open.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}
