// Faults under Wine with the service in this process, so that the simulated
// driver's controls are at hand, and clients on the real pipe: the driver
// failing each operation in turn, lying about its byte counts and taking
// long, clients leaving in the middle of an answer and sending more than the
// pipe takes. Each gives its documented answer and the next request is
// served.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "abi/INfDrvCtrl.h"
#include "standins/vykbase/pipe_wire.h"
#include "tests/reliability_support/operation_faults.h"
#include "tests/reliability_wine/in_process_service.h"
#include "tests/reliability_wine/service_host.h"

namespace {

constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);
constexpr uint32_t kRuleReadBufferSize = 13452304;

wine_test::InProcessService* g_service = nullptr;

// Figures for the summary line at the end; Ask runs on several threads.
struct Tally {
  std::atomic<size_t> faults{0};    // faults injected, departures and oversized messages included
  std::atomic<size_t> sent{0};      // requests sent with Ask
  std::atomic<size_t> answered{0};  // of those, answered whole
} g_tally;

std::string Pid() { return wine_test::ProcessIdDigits(GetCurrentProcessId()); }

// The answer to one request on a connection of its own ("" when none came).
std::string Ask(const std::string& call, uint32_t timeoutMs = 30000) {
  wine_test::Connection connection;
  const std::string id = wine_test::NextRequestId("fault");
  std::string answer, error;
  ++g_tally.sent;
  if (!connection.Send(id, wine_test::Command(call))) return "";
  if (!connection.ReceiveAnswer(id, &answer, &error, timeoutMs)) return "";
  ++g_tally.answered;
  return answer;
}

bool Served() { return Ask(R"({"Method":"GetSvcPID"})") == Pid(); }

INfDrvCtrl* Driver() {
  auto* create = g_service->Control<vyk::HResult VYK_STDCALL(const vyk::Guid*, void**)>(
      "CreateVYKObject");
  void* object = nullptr;
  return create && create(&CLSID_NfDrvCtrl, &object) == vyk::kS_OK
             ? static_cast<INfDrvCtrl*>(object)
             : nullptr;
}

class FaultsOverThePipe : public testing::Test {
 protected:
  static void SetUpTestSuite() { g_service = new wine_test::InProcessService; }
  static void TearDownTestSuite() {
    EXPECT_EQ(g_service->Stop(), vyk::kS_OK);
    std::printf("faults over the pipe: %zu injected, %zu requests sent, %zu answered\n",
                g_tally.faults.load(), g_tally.sent.load(), g_tally.answered.load());
  }
  void SetUp() override {
    ASSERT_TRUE(g_service->started());
    ASSERT_NE(Driver(), nullptr);
    g_service->Control<SimDriverResetFunc>("SimDriverReset")();
    ASSERT_EQ(Driver()->Install(), vyk::kS_OK);
  }
};

// Install is let through once per two hours: this case runs first.
TEST_F(FaultsOverThePipe, EachOperationFailingGivesTheBareProcessId) {
  auto* fail = g_service->Control<SimDriverFailOperationFunc>("SimDriverFailOperation");
  auto* calls = g_service->Control<SimDriverCallCountFunc>("SimDriverCallCount");
  ASSERT_TRUE(fail && calls);
  size_t injected = 0;
  for (const reliability::OperationFault& fault : reliability::OperationFaults()) {
    SCOPED_TRACE(fault.call);
    g_service->Control<SimDriverResetFunc>("SimDriverReset")();
    ASSERT_EQ(Driver()->Install(), vyk::kS_OK);
    const uint32_t before = calls(fault.operation);
    ASSERT_EQ(fail(fault.operation, kE_ACCESSDENIED, 1), vyk::kS_OK);
    EXPECT_EQ(Ask(fault.call), Pid());
    EXPECT_EQ(calls(fault.operation), before + 1) << "the fault was not reached";
    ++injected;
    ++g_tally.faults;
    const std::string again = Ask(fault.call);
    if (fault.textOnSuccess) {
      EXPECT_GT(again.size(), 10u) << again;
    } else {
      EXPECT_EQ(again, Pid());
    }
  }
  std::printf("driver faults injected over the pipe: %zu\n", injected);
}

TEST_F(FaultsOverThePipe, LyingCountsAndSlowOperations) {
  auto* count = g_service->Control<SimDriverSetReportedCountFunc>("SimDriverSetReportedCount");
  auto* bytes = g_service->Control<SimDriverSetReturnedBytesFunc>("SimDriverSetReturnedBytes");
  auto* delay = g_service->Control<SimDriverDelayOperationFunc>("SimDriverDelayOperation");
  ASSERT_TRUE(count && bytes && delay);
  const std::string read = R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})";
  // A buffer of rules whose counts all say 255, and a count beyond the buffer.
  const std::vector<unsigned char> full(kRuleReadBufferSize, 0xFF);
  bytes("GetFilterRules", full.data(), static_cast<uint32_t>(full.size()));
  count("GetFilterRules", 0xFFFFFFFFu, 1);
  EXPECT_EQ(Ask(read).compare(0, 10, Pid()), 0);
  count("GetFilterRules", 15, 1);
  EXPECT_EQ(Ask(read), Pid());
  g_tally.faults += 2;
  bytes("GetFilterRules", nullptr, 0);
  count("GetFilterRules", 0, 0);
  EXPECT_GT(Ask(read).size(), 10u);

  // A slow driver holds up only the requests that wait for it.
  delay("QueryStatus", 1500);
  ++g_tally.faults;
  std::string slowAnswer;
  std::thread slow([&slowAnswer] { slowAnswer = Ask(R"({"Method":"IsRunning"})"); });
  Sleep(100);
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(Served());
  EXPECT_LT(GetTickCount64() - start, 1000u);
  slow.join();
  EXPECT_EQ(slowAnswer, Pid() + R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)"
                                R"({"Method":"IsRunning","Running":1}}}})");
  delay("QueryStatus", 0);
}

TEST_F(FaultsOverThePipe, ClientsLeavingInTheMiddleOfAnAnswer) {
  ASSERT_EQ(Ask(reliability::RulesCall("SetFilterRulesEx", "", 100, 40)), Pid());
  const std::string read =
      wine_test::Command(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
  for (int round = 0; round < 10; ++round) {
    {
      // Gone after the first frame of several.
      wine_test::Connection connection;
      const std::string id = wine_test::NextRequestId("leave");
      ASSERT_TRUE(connection.Send(id, read));
      std::string frame;
      ASSERT_TRUE(connection.ReceiveFrame(&frame, 30000));
      // total > chunk length: more frames were to come
      EXPECT_LT(std::stoul(frame.substr(58, 10)), std::stoul(frame.substr(38, 10)));
    }
    {
      // Gone before any answer.
      wine_test::Connection connection;
      ASSERT_TRUE(connection.Send(wine_test::NextRequestId("leave"), read));
    }
    g_tally.faults += 2;
    EXPECT_TRUE(Served());
  }
  // A whole answer still arrives whole.
  const std::string whole = Ask(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
  EXPECT_GT(whole.size(), 65468u);
}

TEST_F(FaultsOverThePipe, MessageLargerThanTheBoundEndsOnlyThatConnection) {
  wine_test::Connection connection;
  ASSERT_TRUE(connection.valid());
  std::string huge(pipe_wire::kMaxMessageSize, ' ');
  huge.replace(0, 38, wine_test::NextRequestId("huge"));
  huge.back() = '\0';
  connection.SendRaw(huge);  // the service may stop reading part-way
  ++g_tally.faults;
  std::string frame;
  EXPECT_FALSE(connection.ReceiveFrame(&frame, 5000)) << "an oversized message was answered";
  EXPECT_TRUE(Served());
}

}  // namespace
