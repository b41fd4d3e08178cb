// VykHost.exe and vykctl.exe as child processes of a test under Wine.
#pragma once

#include <windows.h>

#include <string>

// A running VykHost.exe with its driver state in `stateDir`; its output goes
// to host.out there. Stopped (and waited for) when the object goes.
// Under Wine a crash may end a process with an ordinary exit code, so the
// output of every child is searched for Wine's crash report; a report fails
// the test and is copied to the test's own output.
class HostProcess {
 public:
  explicit HostProcess(const std::wstring& stateDir);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Started() const { return process_.hProcess != nullptr; }
  // True once the service answers GetSvcPID through its pipe.
  bool WaitUntilServing(DWORD milliseconds) const;
  // Sets the host's stop event and waits for it to end; its exit code, or
  // STILL_ACTIVE when it had to be ended by force.
  DWORD Stop();
  // True once the host has ended without Stop (told by another program);
  // Stop then has nothing left to do.
  bool EndedWithin(DWORD milliseconds);

 private:
  PROCESS_INFORMATION process_ = {};
  std::wstring outputFile_;
  bool stopped_ = false;
};

struct ClientRun {
  DWORD exitCode;
  std::string output;  // standard output and error
};

// Runs `program` with `arguments` and its output in a pipe, until it ends.
ClientRun RunProgram(const std::wstring& program, const std::wstring& arguments);

// Runs vykctl.exe (beside the test program) with `arguments`; a crash
// report in its output fails the test.
ClientRun RunClient(const std::wstring& arguments);

// The folder of the test program, without a trailing backslash.
std::wstring ProgramFolder();
