/*
 * Fixes the shared launcher's settings for these tests; only the folder, which serves as the work
 * folder, differs from host to host.
 */
#include "tests/rule_commands_wine/host_process.h"

namespace {

test_host::HostSetup RuleCommandHost(const std::wstring& stateDir) {
  test_host::HostSetup setup;
  setup.workFolder = stateDir;
  setup.logName = L"host.log";
  setup.configInWorkFolder = false;
  setup.runSeconds = 600;
  setup.outputName = L"host.out";
  setup.mustRunUntilStopped = true;
  return setup;
}

}  // namespace

HostProcess::HostProcess(const std::wstring& stateDir) : TestHost(RuleCommandHost(stateDir)) {}
