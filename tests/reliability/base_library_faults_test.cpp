// The base library short of one of its objects, or failing to take log
// messages: the service answers every command as without the fault, except
// where the missing object is needed for the answer. Each case runs in a
// process of its own, since the service asks for these objects once.
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability_support/callback_exchange.h"
#include "tests/support/fake_base_library.h"

namespace {

using reliability::Answer;
using reliability::Ask;
using reliability::Command;
using reliability::ProcessId;

struct BaseFault {
  const char* name;
  test_support::FakeBaseOptions options;
  bool convertsText;  // whether module names reach the driver intact
};

test_support::FakeBaseOptions Without(bool test_support::FakeBaseOptions::*object) {
  test_support::FakeBaseOptions options;
  options.*object = false;
  return options;
}

test_support::FakeBaseOptions FailingWriteLog() {
  test_support::FakeBaseOptions options;
  options.writeLogResult = vyk::kE_FAIL;
  return options;
}

const BaseFault kBaseFaults[] = {
    {"no_allocator", Without(&test_support::FakeBaseOptions::allocator), true},
    {"no_log_output", Without(&test_support::FakeBaseOptions::logOutput), true},
    {"no_text_converter", Without(&test_support::FakeBaseOptions::textConverter), false},
    {"no_path_provider", Without(&test_support::FakeBaseOptions::pathProvider), true},
    {"no_module_base", Without(&test_support::FakeBaseOptions::moduleBase), true},
    {"write_log_fails", FailingWriteLog(), true},
};

const char kRule[] =
    R"({"Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":0,"MID":1,"ID":7,)"
    R"("Priority":5,"PerSeconds":0,"CntInTime":0,"DnsPort":53,"Macs":[],)"
    R"("IPs":[{"ipv4AddrLow":"10.0.0.1","ipv4AddrHigh":"10.0.0.9"}],"Ports":[],"Payloads":[],)"
    R"("DomainsList":[{"Name":"example.org"}],"Logs":[]})";

class BaseLibraryFaults : public testing::TestWithParam<BaseFault> {};

TEST_P(BaseLibraryFaults, EveryCommandIsStillAnswered) {
  test_support::InstallFakeBaseLibrary(GetParam().options);
  simdriver::SimulatedDriver& driver = reliability::RegisteredDriver();
  ASSERT_EQ(driver.Install(), vyk::kS_OK);

  EXPECT_EQ(Ask(Command(R"({"Method":"GetSvcPID"})")).text, ProcessId());
  EXPECT_EQ(Ask("not json").frames, 0u);
  EXPECT_EQ(Ask(Command(R"({"Method":"EnableBw","Enable":1})")).text, ProcessId());
  EXPECT_EQ(driver.Snapshot().bwSwitch, 1);
  EXPECT_EQ(Ask(Command(R"({"Method":"IsRunning"})")).text,
            ProcessId() +
                R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"IsRunning","Running":1}}}})");

  const std::string set = std::string(R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module",)") +
                          R"("Version":2,"Rules":[)" + kRule + "]}";
  EXPECT_EQ(Ask(Command(set)).text, ProcessId());
  const Answer read = Ask(Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"));
  EXPECT_TRUE(read.problem.empty());
  if (GetParam().convertsText) {
    EXPECT_EQ(driver.Snapshot().ruleSets.count(u"fw.module"), 1u);
    EXPECT_NE(read.text.find(R"("ID":7)"), std::string::npos) << read.text;
  } else {
    // Without a converter the module name cannot be formed; nothing reaches
    // the module's rules, and reading them is refused.
    EXPECT_EQ(driver.Snapshot().ruleSets.count(u"fw.module"), 0u);
    EXPECT_EQ(read.text, ProcessId());
  }
  EXPECT_EQ(Ask(Command(R"({"Method":"GetSvcPID"})")).text, ProcessId());
}

INSTANTIATE_TEST_SUITE_P(Faults, BaseLibraryFaults, testing::ValuesIn(kBaseFaults),
                         [](const testing::TestParamInfo<BaseFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
