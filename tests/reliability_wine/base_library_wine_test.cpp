// The real host with a base library that hands out no text converter, no log
// output or no allocator: every command is answered as with all of them,
// except where the missing object is needed for the answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/reliability_wine/service_host.h"
#include "tests/support/log_lines.h"

namespace {

// Whether the log holds a line of the service's; the host writes its own
// start and stop lines whatever the base library hands out.
bool ServiceWroteToLog(const std::wstring& path) {
  const std::vector<test_support::LogLine> lines = test_support::ReadLogFile(path);
  return lines.size() >
         test_support::CountLines(lines, test_support::LogMatch::LineContaining("[VykHost] "));
}

struct Withheld {
  const wchar_t* objects;  // the stand-in's VYK_BASE_WITHHOLD
  bool convertsText;       // whether module names reach the driver intact
  bool logs;               // whether the log file gets anything
};

const Withheld kCases[] = {
    {L"text_converter", false, true},
    {L"log_output", true, false},
    // Messages are formatted into the allocator's memory: none is written.
    {L"memory_allocator", true, false},
    {L"text_converter,log_output,memory_allocator", false, false},
};

const char kRule[] =
    R"({"Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":0,"MID":1,"ID":7,)"
    R"("Priority":5,"PerSeconds":0,"CntInTime":0,"DnsPort":53,"Macs":[],)"
    R"("IPs":[{"ipv4AddrLow":"10.0.0.1","ipv4AddrHigh":"10.0.0.9"}],"Ports":[],"Payloads":[],)"
    R"("DomainsList":[{"Name":"example.org"}],"Logs":[]})";

std::string Document(const std::string& members) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{)" + members + "}}}}";
}

// The host's environment for one run; the child takes a copy at its start.
class WithholdSetting {
 public:
  explicit WithholdSetting(const wchar_t* objects) {
    SetEnvironmentVariableW(L"VYK_BASE_WITHHOLD", objects);
  }
  ~WithholdSetting() { SetEnvironmentVariableW(L"VYK_BASE_WITHHOLD", nullptr); }
};

TEST(BaseLibraryWithholding, EveryCommandIsStillAnswered) {
  size_t sent = 0, answered = 0;
  for (const Withheld& c : kCases) {
    SCOPED_TRACE(std::string(c.objects, c.objects + wcslen(c.objects)));
    const std::wstring folder = wine_test::FreshFolder(L"withheld");
    std::wstring log;
    {
      WithholdSetting setting(c.objects);
      wine_test::ServiceHost host(wine_test::ProgramFolder(), folder);
      ASSERT_TRUE(host.started());
      log = host.logFile();
      const std::string pid = wine_test::ProcessIdDigits(host.processId());
      wine_test::Connection connection;
      ASSERT_TRUE(connection.valid());
      auto ask = [&](const std::string& call) {
        const std::string id = wine_test::NextRequestId("withheld");
        std::string answer, error;
        ++sent;
        if (!connection.Send(id, wine_test::Command(call))) return std::string("<not sent>");
        if (!connection.ReceiveAnswer(id, &answer, &error)) return "<" + error + ">";
        ++answered;
        return answer;
      };

      // Text that is no JSON gets no answer; the request after it does.
      ASSERT_TRUE(connection.Send(wine_test::NextRequestId("withheld"), "not json"));
      ++sent;
      EXPECT_EQ(ask(R"({"Method":"GetSvcPID"})"), pid);
      EXPECT_EQ(ask(R"({"Method":"Install"})"), pid);
      EXPECT_EQ(ask(R"({"Method":"EnableBw","Enable":1})"), pid);
      EXPECT_EQ(ask(R"({"Method":"IsRunning"})"),
                pid + Document(R"("Method":"IsRunning","Running":1)"));
      EXPECT_EQ(ask(R"({"Method":"IsBwEnable"})"),
                pid + Document(R"("Method":"IsBwEnable","BwEnable":1)"));
      EXPECT_EQ(ask(std::string(R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module",)") +
                    R"("Version":2,"Rules":[)" + kRule + "]}"),
                pid);
      const std::string read = ask(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
      if (c.convertsText) {
        EXPECT_NE(read.find(R"("ID":7)"), std::string::npos) << read;
      } else {
        // Without a converter the module name cannot be formed: the rules
        // never reached the driver, and reading them is refused.
        EXPECT_EQ(read, pid);
      }
      EXPECT_EQ(ask(R"({"Method":"GetSvcPID"})"), pid);
      connection.Close();
      EXPECT_EQ(host.Stop(), 0u);
    }
    EXPECT_EQ(ServiceWroteToLog(log), c.logs);
  }
  std::printf(
      "base library objects withheld: %zu runs, %zu requests sent, %zu answered, "
      "1 per run unanswered by rule\n",
      std::size(kCases), sent, answered);
}

}  // namespace
