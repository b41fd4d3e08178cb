// The servers of the pipe benchmark, each in a process of its own: this
// program again in a server mode, or the service's host.
#pragma once

#include <windows.h>

#include <string>

class ChildProcess {
 public:
  // Starts `commandLine` with its output and errors going to NUL, so that
  // what the servers print per connection costs them little and stays out
  // of the figures; invalid() when it failed.
  explicit ChildProcess(const std::wstring& commandLine);
  // Ends the process (TerminateProcess) unless Stop already did.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool valid() const { return info_.hProcess != nullptr; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }

  // Sets the host's stop event and waits for the process to end, ending it
  // after `timeoutMs`.
  void StopHost(DWORD timeoutMs);

 private:
  PROCESS_INFORMATION info_{};
};

// The folder of this program, with a trailing backslash.
std::wstring ProgramFolder();
