#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_host {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  // Cutting at the position of the last separator drops the separator too: "C:\out\t.exe" gives
  // "C:\out".
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

PROCESS_INFORMATION Launch(const std::wstring& program, const std::wstring& arguments,
                           HANDLE output, const std::wstring& folder, const wchar_t* environment) {
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  // CreateProcessW may change its command line in place, so it gets a writable, zero-terminated
  // copy.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION process = {};
  const DWORD flags = environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0;
  if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, output != nullptr, flags,
                      const_cast<wchar_t*>(environment), folder.empty() ? nullptr : folder.c_str(),
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start %ls: error %lu\n", program.c_str(), GetLastError());
    return {};
  }
  return process;
}

// Wine's debugger writes "Unhandled exception" to the crashed process's
// output; Wine itself writes "wine: Unhandled ..." to the Unix error stream.
void CheckForCrashReport(const std::string& output, const char* program) {
  if (output.find("Unhandled exception") == std::string::npos &&
      output.find("wine: Unhandled") == std::string::npos) {
    return;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
  ADD_FAILURE() << program << " crashed";
}

ClientRun RunProgram(const std::wstring& program, const std::wstring& arguments,
                     DWORD outputAfterEndMs) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {STILL_ACTIVE, "no pipe"};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION process = Launch(program, arguments, writeEnd);
  CloseHandle(writeEnd);
  ClientRun run{STILL_ACTIVE, {}};
  if (process.hProcess == nullptr) {
    CloseHandle(readEnd);
    run.output = "the program did not start";
    return run;
  }
  // Read until the last writer has gone: Wine's debugger, started for a
  // crash, writes its report through the same pipe. But not for ever once
  // the program has ended: under Wine a process that was ended can linger
  // as a Unix process that still holds the pipe, and would hold the test.
  char chunk[4096];
  DWORD endedAt = 0;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // all gone
    if (available > 0) {
      DWORD read = 0;
      if (!ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) || read == 0) break;
      run.output.append(chunk, read);
      continue;
    }
    if (endedAt == 0 && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      endedAt = GetTickCount();
    }
    if (endedAt != 0 && GetTickCount() - endedAt > outputAfterEndMs) {
      run.output += "\n(output still held open " + std::to_string(outputAfterEndMs) +
                    " ms after the program ended: no longer read)\n";
      break;
    }
    Sleep(10);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return run;
}

ClientRun RunClient(const std::wstring& arguments) {
  ClientRun run = RunProgram(ProgramFolder() + L"\\vykctl.exe", arguments);
  CheckForCrashReport(run.output, "vykctl.exe");
  return run;
}

}  // namespace test_host
