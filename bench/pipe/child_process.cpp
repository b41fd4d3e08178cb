/*
 * Runs a child process with its standard handles on NUL and ends it at the latest when the object
 * goes. A failed start leaves the process handle null, which turns the later operations into
 * no-ops.
 */
#include "bench/pipe/child_process.h"

#include <vector>

ChildProcess::ChildProcess(const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  // CreateProcessW may write into its command line, so it gets a writable, terminated copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info_);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    info_ = {};
    return;
  }
  CloseHandle(info_.hThread);
  info_.hThread = nullptr;
}

ChildProcess::~ChildProcess() {
  if (!valid()) return;
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
  CloseHandle(info_.hProcess);
}

void ChildProcess::StopHost(DWORD timeoutMs) {
  if (!valid()) return;
  // The name carries the child's own id: process 1234 is stopped through "Local\VykHostStop-1234".
  const std::wstring name = L"Local\\VykHostStop-" + std::to_wstring(info_.dwProcessId);
  if (HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
    SetEvent(stop);
    CloseHandle(stop);
  }
  // The process handle stays open here; the destructor closes it.
  if (WaitForSingleObject(info_.hProcess, timeoutMs) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 1);
  }
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}
