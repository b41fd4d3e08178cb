// Programs of the build (VykHost.exe, vykctl.exe, probes) as child processes
// of a Windows test under Wine.
#pragma once

#include <windows.h>

#include <string>

namespace test_host {

// The folder of the running test program, where the build puts the
// programs and libraries, without a trailing backslash.
std::wstring ProgramFolder();

// Starts `program` with `arguments`, its standard output and error going to
// `output` (inherited; none: the test's own), in `folder` (none: the test's).
PROCESS_INFORMATION Launch(const std::wstring& program, const std::wstring& arguments,
                           HANDLE output, const std::wstring& folder = {},
                           const wchar_t* environment = nullptr);

struct ClientRun {
  DWORD exitCode;
  std::string output;  // standard output and error
};

// Runs `program` with `arguments` and its output in a pipe, until it ends
// and every other writer of the pipe (Wine's debugger after a crash) has
// gone, or `outputAfterEndMs` after it ended, whichever comes first.
ClientRun RunProgram(const std::wstring& program, const std::wstring& arguments,
                     DWORD outputAfterEndMs = 30000);

// Runs vykctl.exe (beside the test program) with `arguments`; a crash
// report in its output fails the test.
ClientRun RunClient(const std::wstring& arguments);

// Under Wine a crash may end a process with an ordinary exit code: a crash
// report in a child's output fails the test and is copied to the test's own.
void CheckForCrashReport(const std::string& output, const char* program);

}  // namespace test_host
