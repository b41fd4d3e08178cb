// The real host with the driver library missing at start and put in place
// later, and with a damaged driver state file: the service answers
// throughout, with what the driver's absence or fresh state gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/reliability_wine/service_host.h"
#include "tests/support/log_lines.h"

namespace {

const char kIsRunning[] = R"({"Method":"IsRunning"})";

std::string Ask(const std::string& call) {
  wine_test::Connection connection;
  const std::string id = wine_test::NextRequestId("library");
  std::string answer, error;
  if (!connection.Send(id, wine_test::Command(call))) return "<not sent>";
  if (!connection.ReceiveAnswer(id, &answer, &error)) return "<" + error + ">";
  return answer;
}

std::string RunningAnswer(const std::string& pid, int running) {
  return pid + R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"IsRunning","Running":)" +
         std::to_string(running) + "}}}}";
}

bool CopyBeside(const std::wstring& from, const std::wstring& to, const wchar_t* name) {
  return CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) != FALSE;
}

TEST(DriverLibrary, MissingAtStartThenPutInPlace) {
  // The host and the service in a folder of their own, without the driver.
  const std::wstring bin = wine_test::ProgramFolder();
  const std::wstring folder = wine_test::FreshFolder(L"nodriver");
  for (const wchar_t* name : {L"VykHost.exe", L"VykBase.dll", L"VykBase.win32.dll", L"Hollin.dll",
                              L"VykNfDrvCtrlSvc.dll"}) {
    ASSERT_TRUE(CopyBeside(bin, folder, name));
  }
  // Start fails without the driver object, but the pipe it opened serves on.
  wine_test::ServiceHost host(folder, folder, L"--serve-after-failed-start");
  ASSERT_TRUE(host.started());
  const std::string pid = wine_test::ProcessIdDigits(host.processId());
  for (const char* call : {kIsRunning, R"({"Method":"GetVersion"})",
                           R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})",
                           R"({"Method":"SetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,)"
                           R"("uPort1":4,"uSuperIP2":5,"uPort2":6,"bSuperLan":0})"}) {
    EXPECT_EQ(Ask(call), pid) << call;
  }
  ASSERT_TRUE(CopyBeside(bin, folder, L"VykNfDrvCtrlIO.dll"));
  EXPECT_EQ(Ask(kIsRunning), RunningAnswer(pid, 0));
  EXPECT_EQ(Ask(R"({"Method":"Install"})"), pid);
  EXPECT_EQ(Ask(kIsRunning), RunningAnswer(pid, 1));
  EXPECT_EQ(host.Stop(), 2u) << "the host reports the failed Start";

  // Each attempt while the library was missing was logged, and none after.
  std::vector<test_support::LogLine> lines;
  ASSERT_TRUE(test_support::ReadLogFile(host.logFile(), &lines)) << "no log file";
  // Start and the four commands.
  EXPECT_EQ(test_support::CountLines(
                lines, test_support::LogMatch::LineContaining("load nf io sdk error")),
            5u);
}

TEST(DriverLibrary, DamagedStateFileStartsTheDriverFresh) {
  const std::wstring folder = wine_test::FreshFolder(L"damaged");
  const char kSetSuper[] = R"({"Method":"SetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,)"
                           R"("uPort1":4,"uSuperIP2":5,"uPort2":6,"bSuperLan":1})";
  const char kGetSuper[] = R"({"Method":"GetSuper"})";
  auto superAnswer = [](const std::string& pid, const char* values) {
    return pid + R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSuper",)" + values +
           "}}}}";
  };
  {
    // State written by an earlier run: installed, with super servers.
    wine_test::ServiceHost host(wine_test::ProgramFolder(), folder);
    ASSERT_TRUE(host.started());
    const std::string pid = wine_test::ProcessIdDigits(host.processId());
    EXPECT_EQ(Ask(R"({"Method":"Install"})"), pid);
    EXPECT_EQ(Ask(kSetSuper), pid);
    EXPECT_EQ(Ask(kIsRunning), RunningAnswer(pid, 1));
    EXPECT_EQ(host.Stop(), 0u);
  }
  const std::filesystem::path state = std::filesystem::path(folder) / "VykNfDrvCtrlIO.state";
  ASSERT_TRUE(std::filesystem::exists(state));
  const auto size = std::filesystem::file_size(state);
  ASSERT_GT(size, 0u);
  {
    std::fstream file(state, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(size / 2));
    const char old = static_cast<char>(file.get());
    file.seekp(static_cast<std::streamoff>(size / 2));
    file.put(static_cast<char>(old ^ 0x5A));
  }
  wine_test::ServiceHost host(wine_test::ProgramFolder(), folder);
  ASSERT_TRUE(host.started());
  const std::string pid = wine_test::ProcessIdDigits(host.processId());
  // Nothing of the damaged state is believed: not installed, no servers.
  EXPECT_EQ(Ask(kIsRunning), RunningAnswer(pid, 0));
  EXPECT_EQ(Ask(kGetSuper), superAnswer(pid, R"("uSuperIP":0,"uPort":0,"uSuperIP1":0,)"
                                             R"("uPort1":0,"uSuperIP2":0,"uPort2":0,"bSuperLan":0)"));
  // And the driver works on from there.
  EXPECT_EQ(Ask(R"({"Method":"Install"})"), pid);
  EXPECT_EQ(Ask(kSetSuper), pid);
  EXPECT_EQ(Ask(kIsRunning), RunningAnswer(pid, 1));
  EXPECT_EQ(Ask(kGetSuper), superAnswer(pid, R"("uSuperIP":1,"uPort":2,"uSuperIP1":3,)"
                                             R"("uPort1":4,"uSuperIP2":5,"uPort2":6,"bSuperLan":1)"));
  EXPECT_EQ(host.Stop(), 0u);
}

}  // namespace
