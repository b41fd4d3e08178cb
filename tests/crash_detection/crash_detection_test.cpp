// What the Windows tests rely on to see a crash of a child under Wine: the
// crash report "Unhandled exception" in the child's output. Should the
// report stop appearing (Wine's debugger missing, or silenced), every test
// that looks for it would pass over crashes; this test says so first. The
// report is kept from this test's own output, where it would fail the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/rule_commands_wine/host_process.h"

namespace {

const char kReport[] = "Unhandled exception";

ClientRun RunProbe(const wchar_t* how) {
  return RunProgram(ProgramFolder() + L"\\crash_probe.exe", how);
}

TEST(CrashDetection, ACrashingChildLeavesTheReportInItsOutput) {
  const ClientRun calm = RunProbe(L"none");
  EXPECT_EQ(calm.exitCode, 0u);
  EXPECT_EQ(calm.output.find(kReport), std::string::npos);
  for (const wchar_t* how : {L"access-violation", L"stack-overflow"}) {
    const ClientRun crashed = RunProbe(how);
    const std::string name(how, how + std::wcslen(how));
    const bool reported = crashed.output.find(kReport) != std::string::npos;
    EXPECT_TRUE(reported)
        << name << ": no crash report; the output was:\n"
        << crashed.output;
    EXPECT_NE(crashed.exitCode, STILL_ACTIVE) << name;
    std::printf("crash probe (%s): exit code 0x%08lX, crash report %s\n", name.c_str(),
                crashed.exitCode, reported ? "seen" : "missing");
  }
}

// A process the child left behind holding its output (under Wine, also a
// process that was ended but lingers) must not hold the test: the output is
// read only for a while after the child ended.
TEST(CrashDetection, OutputHeldByAProcessTheChildLeftIsNotWaitedFor) {
  const ClientRun run =
      RunProgram(ProgramFolder() + L"\\crash_probe.exe", L"outlive", /*outputAfterEndMs=*/1000);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_NE(run.output.find("no longer read"), std::string::npos) << run.output;
  unsigned long id = 0;
  const size_t at = run.output.find("started process ");
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "started process %lu", &id), 1);
  HANDLE left = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(WaitForSingleObject(left, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the run waited until the process the child left behind had ended";
  TerminateProcess(left, 0);
  WaitForSingleObject(left, 10000);
  CloseHandle(left);
}

}  // namespace
