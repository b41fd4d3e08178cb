// VykHost.exe and vykctl.exe as child processes of the rule command, README
// and toolkit tests under Wine, through the shared launcher
// (tests/support/test_host.h).
#pragma once

#include <string>

#include "tests/support/test_host.h"

using test_host::ClientRun;
using test_host::ProgramFolder;
using test_host::RunClient;
using test_host::RunProgram;

// A running VykHost.exe with its driver state, its log "host.log" and its
// output "host.out" in `stateDir`; the output is searched for Wine's crash
// report, and a host that ends before it is stopped fails the test.
class HostProcess : public test_host::TestHost {
 public:
  explicit HostProcess(const std::wstring& stateDir);
};
