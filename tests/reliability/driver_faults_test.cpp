// The simulated driver failing, lying and dawdling under the service, natively
// with the sanitizers: every request gets the answer the rules give for the
// fault, the driver keeps what it held, and the next request is served.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "json/json.h"
#include "platform/native/fake_platform.h"
#include "standins/nfdrvctrlio/simulated_driver.h"
#include "tests/reliability_support/callback_exchange.h"
#include "tests/reliability_support/operation_faults.h"
#include "tests/support/packed_image.h"

namespace {

using reliability::Answer;
using reliability::Ask;
using reliability::Command;
using reliability::OperationFault;
using reliability::OperationFaults;
using reliability::ProcessId;
using reliability::RulesCall;

constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);
constexpr uint32_t kTwoHours = 7200000;
constexpr size_t kRuleReadBufferSize = 13452304;

simdriver::SimulatedDriver& Driver() { return reliability::RegisteredDriver(); }

// Moves the clock two hours on, so that the next Install is let through.
void NextInstallWindow() {
  static uint32_t ticks = 1000;
  ticks += kTwoHours;
  platform::fake::SetTickCount(ticks);
}

// The members of the "Call" object of an answer's JSON; null when the answer
// is not the process id followed by a response document.
std::unique_ptr<rapidjson::Document> AnswerDocument(const Answer& answer) {
  if (answer.text.compare(0, 10, ProcessId()) != 0 || answer.text.size() <= 10) return nullptr;
  auto document = std::make_unique<rapidjson::Document>();
  document->Parse(answer.text.c_str() + 10);
  if (document->HasParseError()) return nullptr;
  return document;
}

bool IsBareProcessId(const Answer& answer) {
  return answer.problem.empty() && answer.text == ProcessId();
}

class DriverFaults : public testing::Test {
 protected:
  void SetUp() override {
    Driver().Reset();
    NextInstallWindow();
    ASSERT_TRUE(Driver().FailOperation("Install", 0, 0));
    ASSERT_TRUE(IsBareProcessId(Ask(Command(R"({"Method":"Install"})"))));
  }
  void TearDown() override { platform::fake::SetTickCount(std::nullopt); }

  // Reads back what the service tells about the driver's state, as a client
  // would, and what the driver itself holds.
  static std::string Observed() {
    std::string seen;
    for (const char* call :
         {R"({"Method":"IsRunning"})", R"({"Method":"GetVersion"})",
          R"({"Method":"GetSuper"})",
          R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"}) {
      seen += Ask(Command(call)).text + "\n";
    }
    const simdriver::DriverState state = Driver().Snapshot();
    seen += std::to_string(state.bwSwitch) + "/" + std::to_string(state.debugLevel) + "/" +
            std::to_string(state.ruleSets.size()) + "/" + std::to_string(state.cachedRules.size());
    return seen;
  }
};

TEST_F(DriverFaults, EachOperationFailingGivesTheBareProcessIdAndChangesNothing) {
  size_t injected = 0;
  for (const OperationFault& fault : OperationFaults()) {
    SCOPED_TRACE(fault.call);
    Driver().Reset();
    ASSERT_EQ(Driver().Install(), vyk::kS_OK);
    NextInstallWindow();
    const std::string before = Observed();
    const uint32_t callsBefore = Driver().CallCount(fault.operation);
    ASSERT_TRUE(Driver().FailOperation(fault.operation, kE_ACCESSDENIED, 1));
    EXPECT_TRUE(IsBareProcessId(Ask(Command(fault.call))));
    EXPECT_EQ(Driver().CallCount(fault.operation), callsBefore + 1) << "the fault was not reached";
    EXPECT_EQ(Observed(), before);
    ++injected;

    // The fault was for one call: the same request now goes through.
    NextInstallWindow();
    const Answer again = Ask(Command(fault.call));
    EXPECT_TRUE(again.problem.empty());
    if (fault.textOnSuccess) {
      EXPECT_NE(AnswerDocument(again), nullptr) << again.text;
    } else {
      EXPECT_EQ(again.text, ProcessId());
    }
  }
  std::printf("driver faults injected: %zu\n", injected);
}

// A stored rule set taken from the driver after the service packed it.
simdriver::Bytes StoredRules(size_t rules, size_t ipsPerRule = 1) {
  EXPECT_TRUE(IsBareProcessId(Ask(Command(RulesCall("SetFilterRulesEx", "", rules, ipsPerRule)))));
  return Driver().Snapshot().ruleSets[u"fw.module"];
}

size_t RulesInAnswer(const Answer& answer) {
  const auto document = AnswerDocument(answer);
  if (!document) return SIZE_MAX;
  const rapidjson::Value& call = (*document)["root"]["NetFilterCtrl"]["Call"];
  return call.HasMember("Rules") && call["Rules"].IsArray() ? call["Rules"].Size() : SIZE_MAX;
}

TEST_F(DriverFaults, PackedSetsThatLieAboutTheirSizeAreReadWithinTheirBytes) {
  const simdriver::Bytes two = StoredRules(2);
  ASSERT_GT(two.size(), packed_image::kSetHeader);
  const size_t ruleSize = (two.size() - packed_image::kSetHeader) / 2;
  simdriver::Bytes claimsThree = two;
  claimsThree[packed_image::kSetHeader + packed_image::at::kRemaining] = 3;

  struct Case {
    const char* name;
    std::optional<simdriver::Bytes> bytes;
    std::optional<uint32_t> reportedCount;
    size_t rules;  // SIZE_MAX: no data in the answer
  };
  const Case cases[] = {
      {"honest", std::nullopt, std::nullopt, 2},
      {"three rules claimed, two present", claimsThree, std::nullopt, 2},
      {"count cuts the second rule", std::nullopt,
       static_cast<uint32_t>(packed_image::kSetHeader + ruleSize + 1), 1},
      {"count below the header", std::nullopt, 15u, SIZE_MAX},
      {"count of zero", std::nullopt, 0u, SIZE_MAX},
      {"header only", simdriver::Bytes(two.begin(), two.begin() + packed_image::kSetHeader),
       std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver().SetReturnedBytes("GetFilterRules", c.bytes);
    Driver().SetReportedCount("GetFilterRules", c.reportedCount);
    const Answer answer = Ask(Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"));
    EXPECT_TRUE(answer.problem.empty()) << answer.problem;
    if (c.rules == SIZE_MAX) {
      EXPECT_EQ(answer.text, ProcessId());
    } else {
      EXPECT_EQ(RulesInAnswer(answer), c.rules) << answer.text.substr(0, 300);
    }
  }
  Driver().SetReturnedBytes("GetFilterRules", std::nullopt);
  Driver().SetReportedCount("GetFilterRules", std::nullopt);
  EXPECT_EQ(RulesInAnswer(Ask(Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"))),
            2u);
}

TEST_F(DriverFaults, CountsBeyondTheReadBufferAreNotFollowed) {
  StoredRules(1);
  // The driver claims more bytes than the service's buffer holds; whatever
  // the answer, nothing past the buffer may be read (the sanitizer watches).
  for (const uint32_t count : {13452305u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    Driver().SetReportedCount("GetFilterRules", count);
    Driver().SetReportedCount("GetCachedFilterRules", count);
    const Answer rules = Ask(Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"));
    EXPECT_TRUE(rules.problem.empty());
    EXPECT_EQ(rules.text.compare(0, 10, ProcessId()), 0);
    const Answer cached = Ask(Command(
        R"({"Method":"GetFilterCachedRules","ModuleID":"fw.module","RuleType":3})"));
    EXPECT_TRUE(cached.problem.empty());
    EXPECT_EQ(cached.text.compare(0, 10, ProcessId()), 0);
  }
  // A buffer full of rules whose counts all say 255: the chain of rule sizes
  // runs past the end of the buffer.
  Driver().SetReturnedBytes("GetFilterRules", simdriver::Bytes(kRuleReadBufferSize, 0xFF));
  Driver().SetReportedCount("GetFilterRules", 0xFFFFFFFFu);
  const Answer full = Ask(Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"));
  EXPECT_TRUE(full.problem.empty());
  EXPECT_EQ(full.text.compare(0, 10, ProcessId()), 0);
  Driver().SetReturnedBytes("GetFilterRules", std::nullopt);
  Driver().SetReportedCount("GetFilterRules", std::nullopt);
  Driver().SetReportedCount("GetCachedFilterRules", std::nullopt);
  EXPECT_EQ(RulesInAnswer(Ask(Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"))),
            1u);
}

TEST_F(DriverFaults, SlowOperationsDoNotHoldUpOtherRequests) {
  ASSERT_TRUE(Driver().DelayOperation("QueryStatus", 400));
  std::vector<std::thread> slow;
  std::vector<Answer> slowAnswers(6);
  for (size_t i = 0; i < slowAnswers.size(); ++i) {
    slow.emplace_back([&slowAnswers, i] { slowAnswers[i] = Ask(Command(R"({"Method":"IsRunning"})")); });
  }
  // While those wait in the driver, other requests are answered at once.
  for (int i = 0; i < 20; ++i) EXPECT_NE(AnswerDocument(Ask(Command(R"({"Method":"GetVersion"})"))), nullptr);
  for (std::thread& t : slow) t.join();
  for (const Answer& answer : slowAnswers) {
    const auto document = AnswerDocument(answer);
    ASSERT_NE(document, nullptr) << answer.text;
    EXPECT_EQ((*document)["root"]["NetFilterCtrl"]["Call"]["Running"].GetInt(), 1);
  }
  Driver().DelayOperation("QueryStatus", 0);
}

TEST_F(DriverFaults, SendFailingPartWayStopsThatAnswerOnly) {
  StoredRules(100, 40);
  const std::string read = Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
  const std::string id(38, 'S');
  const std::vector<std::string> whole = reliability::Deliver(id, read);
  ASSERT_GE(whole.size(), 3u) << "the answer should take several frames";
  for (size_t failAt = 1; failAt <= whole.size(); ++failAt) {
    SCOPED_TRACE(failAt);
    const std::vector<std::string> frames = reliability::Deliver(id, read, failAt);
    ASSERT_EQ(frames.size(), failAt - 1);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], whole[i]);
    EXPECT_TRUE(IsBareProcessId(Ask(Command(R"({"Method":"GetSvcPID"})"))));
  }
}

TEST(DriverStateFile, DamagedStateFileStartsTheDriverFresh) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vyk_damaged_state_" + ProcessId());
  const std::string damaged[] = {"", "VYKSDRV1", std::string(64, '\xFF'),
                                 "VYKSDRV1" + std::string(200, '\0')};
  for (const std::string& bytes : damaged) {
    { std::ofstream(path, std::ios::binary) << bytes; }
    const std::u16string path16(path.u16string());
    simdriver::SimulatedDriver driver(path16);
    EXPECT_FALSE(driver.Snapshot().installed);
    int32_t status = -1;
    EXPECT_EQ(driver.QueryStatus(&status), vyk::kS_FALSE);
    EXPECT_EQ(status, 0);
    // It stores good state over the damaged file.
    EXPECT_EQ(driver.Install(), vyk::kS_OK);
    simdriver::SimulatedDriver reopened(path16);
    EXPECT_TRUE(reopened.Snapshot().installed);
    EXPECT_TRUE(reopened.LoadReport().empty()) << reopened.LoadReport();
  }
  std::filesystem::remove(path);
}

}  // namespace
