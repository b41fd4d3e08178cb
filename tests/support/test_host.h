// VykHost.exe (with the service, the base library stand-ins and the
// simulated driver) as a child process of a Windows test under Wine: started
// with its work folder and environment, waited for until its pipe answers,
// stopped cleanly through its stop event, its exit code read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32_handles.h"
#include "tests/support/child_process.h"

namespace test_host {

// The 10-digit process id, as the service's answers begin with it.
std::string ProcessIdDigits(DWORD processId);

// The folder `name` (its spaces as underscores) under `root` (a Wine path
// with forward slashes), made if missing: a host's work folder for a case.
std::wstring CaseFolder(const char* root, const char* name);
// The whole of a file (a host's output, its log); empty when unreadable.
std::string FileText(const std::wstring& file);

struct HostSetup {
  // The host's driver state, log file and output lie here ("--state-dir").
  std::wstring workFolder;
  // Where VykHost.exe and its libraries lie; by default the test's folder.
  std::wstring programFolder;
  // The log file's name in the work folder ("--log-file").
  std::wstring logName = L"VykHost.log";
  // Whether "dslog.dat" is looked for in the work folder ("--config-dir")
  // rather than beside the host.
  bool configInWorkFolder = true;
  unsigned runSeconds = 1800;  // "--run-seconds"
  std::wstring options;        // further options of the host
  // VAR=value entries for the host beside the test's own environment. The
  // host is also given VYK_LOG_FILE, VYK_DRIVER_STATE_DIR and VYK_CONFIG_DIR
  // as its options set them, for the stand-ins read the environment that
  // the process started with.
  std::vector<std::wstring> environment;
  // The host's output goes to this file in the work folder and is searched
  // for Wine's crash report when the host has ended; empty: a file of the
  // host's own there. Never the test's own output: under Wine a host that
  // was ended can linger as a Unix process whose threads never finish, and
  // holding the test's output it would keep ctest waiting for the test
  // until its time-out.
  std::wstring outputName;
  // Whether the test fails when the host ended by itself before it was
  // told to stop (seen when the object goes).
  bool mustRunUntilStopped = false;
  // How long the start waits for the pipe to answer.
  DWORD startTimeoutMs = 60000;
};

class TestHost {
 public:
  // Starts the host and waits until its pipe answers "GetSvcPID" with its
  // process id, or it ends, or the time-out passes.
  explicit TestHost(HostSetup setup);
  // Stops the host if it still runs (see mustRunUntilStopped).
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Whether it answered after the start.
  bool started() const { return started_; }
  DWORD processId() const { return processId_; }
  HANDLE process() const { return process_.get(); }
  std::wstring logFile() const { return setup_.workFolder + L"\\" + setup_.logName; }
  bool Running() const;
  // Private bytes of the host process; 0 when they cannot be read.
  uint64_t PrivateBytes() const;
  // True once "GetSvcPID" is answered with the host's id, within `ms`.
  bool WaitUntilServing(DWORD ms) const;
  // Sets the stop event and waits for the exit; the exit code, or
  // STILL_ACTIVE when it did not end in time (it is then ended by force).
  // A test fails here when the host had ended already or no longer
  // answered. Stopping again returns the same code.
  DWORD Stop();
  // True once the host has ended without Stop (told by another program);
  // Stop then has nothing left to do.
  bool EndedWithin(DWORD ms);

 private:
  std::vector<wchar_t> Environment() const;
  void CheckOutput() const;

  HostSetup setup_;
  platform::KernelHandle process_;
  DWORD processId_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace test_host
