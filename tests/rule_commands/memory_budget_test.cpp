// The large-buffer budget: shared per client process, and a read's answer
// room sized to the set that the driver handed back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "handlers/memory_budget.h"
#include "service/bw_ctrl_pipe_io.h"
#include "service/rpc_command.h"
#include "tests/rule_commands/rule_command_fixture.h"

namespace {

using handlers::MemoryBudget;

TEST(MemoryBudget, EachClientHoldsAtMostItsShareAndBytesOfNoKnownClientOnlyTheWhole) {
  MemoryBudget budget(100, 20, 40);
  struct Step {
    bool take;  // else give
    size_t bytes;
    uint32_t client;
    bool had;
  };
  const Step steps[] = {
      {true, 30, 1, true},                        // within client 1's share
      {true, 20, 1, false},                       // 50 would pass its share of 40
      {true, 41, 2, true},                        // more than a share, but alone
      {true, 1, 2, false},                        // nothing more beside it
      {false, 41, 2, true},
      {true, 40, 2, true},                        // another client has a share of its own
      {true, 30, 0, true},                        // no known client: the whole budget only
      {true, 1, 3, false},                        // 100 of 100 in use
      {false, 30, 1, true}, {true, 20, 1, true},  // given back, had again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message()
                 << (step.take ? "take " : "give ") << step.bytes << " for client " << step.client);
    if (step.take) {
      EXPECT_EQ(budget.Take(step.bytes, step.client), step.had);
    } else {
      budget.Give(step.bytes, step.client);
    }
  }
  EXPECT_EQ(budget.heldBy(1), 20u);
  EXPECT_EQ(budget.heldBy(2), 40u);
  EXPECT_EQ(budget.inUse(), 90u);
}

TEST(MemoryBudget, AClientWaitingForItsShareIsServedWhenItsOwnBytesComeBack) {
  MemoryBudget budget(100, 5000, 40);
  ASSERT_TRUE(budget.Take(40, 7));
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    budget.Give(40, 7);
  });
  EXPECT_TRUE(budget.Take(40, 7));
  giver.join();
}

// A request whose grant is larger than a process's share (a set near the
// largest size) is served when the process holds nothing else, not refused
// for ever; the others are served beside it.
TEST(MemoryBudget, ARequestBeyondAShareIsAdmittedWhenItsProcessHoldsNothingElse) {
  using handlers::AnswerScope;
  const size_t beyond =
      handlers::LargeBufferBudget().share() / AnswerScope::kLargeRequestFactor + 1;
  AnswerScope alone(beyond, 4242);
  EXPECT_TRUE(alone.admitted());
  AnswerScope other(AnswerScope::kLargeRequest, 4343);
  EXPECT_TRUE(other.admitted());
}

// Beyond the waiters one process may have, its requests are refused at
// once instead of holding a thread each for the whole wait; other
// processes wait as before, and the waiter is served when bytes come back.
TEST(MemoryBudget, AClientWithAsManyRequestsWaitingAsItMayIsRefusedWithoutAWait) {
  MemoryBudget budget(100, 5000, 40, 1);
  ASSERT_TRUE(budget.Take(40, 7));
  ASSERT_TRUE(budget.Take(40, 8));
  bool waiterHad = false;
  std::thread waiter([&] { waiterHad = budget.Take(10, 7); });
  while (budget.waitingFor(7) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool notWaited = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(budget.Take(10, 7, &notWaited));
  EXPECT_TRUE(notWaited);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Another client's own share is full too: it waits (its waiter count is
  // its own), and is refused only once the wait is over.
  MemoryBudget quick(100, 30, 40, 1);
  ASSERT_TRUE(quick.Take(40, 8));
  EXPECT_FALSE(quick.Take(10, 8, &notWaited));
  EXPECT_FALSE(notWaited);
  budget.Give(40, 7);
  waiter.join();
  EXPECT_TRUE(waiterHad);
  EXPECT_EQ(budget.heldBy(7), 10u);
}

// The room kept until the answer has gone follows the set read: a small
// module costs a small part of the client's share, not that of the largest
// set.
TEST_F(RuleCommands, AReadKeepsAnswerRoomSizedToTheSetItReadUntilItsAnswerIsSent) {
  const Answer set =
      Dispatch("SetFilterRulesEx", R"("ModuleID":"fw.module",)" + ExampleMembers("fw_rules.json"));
  ASSERT_EQ(set.result, vyk::kS_OK);
  constexpr uint32_t kClient = 4242;
  size_t held = 0;
  {
    handlers::AnswerScope scope(0, kClient);
    const std::string text =
        R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetFilterRulesEx",)"
        R"("ModuleID":"fw.module"}}}})";
    CommandMessage message;
    message.text = text.c_str();
    message.length = text.size();
    message.answerScope = &scope;
    message.findDriver = BwCtrlPipeIO::ControllerDriver;
    ResponseText response;
    ASSERT_EQ(ProcessRpcCommand(message, response), vyk::kS_OK);
    held = handlers::LargeBufferBudget().heldBy(kClient);
  }
  // fw_rules.json packs to 158056 bytes (vykctl validate says so too).
  EXPECT_EQ(held, 5 * size_t{158056} + 64 * 1024);
  EXPECT_EQ(handlers::LargeBufferBudget().heldBy(kClient), 0u);
}

}  // namespace
