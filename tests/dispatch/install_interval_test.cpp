#include "service/install_interval_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/native/fake_platform.h"
#include "service/dispatch_method.h"
#include "tests/support/service_calls.h"

namespace {

class TickTest : public ::testing::Test {
 protected:
  // Takes back the tick count the test set, so that the next test does not start from it.
  void TearDown() override { platform::fake::SetTickCount(std::nullopt); }
};

// Tick counts at two tries on one new gate. The first try has to pass in each case; secondPasses
// is the answer to the second.
struct IntervalCase {
  uint32_t first;
  uint32_t second;
  bool secondPasses;
};

class InstallInterval : public TickTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(InstallInterval, SecondInstallAfterTwoHoursOnly) {
  const IntervalCase& c = GetParam();
  InstallIntervalGate gate;
  platform::fake::SetTickCount(c.first);
  EXPECT_TRUE(gate.TryPass());
  platform::fake::SetTickCount(c.second);
  EXPECT_EQ(gate.TryPass(), c.secondPasses);
}

// The gate must subtract as unsigned 32-bit numbers. 0xFFFFF000 + 7200000 wraps to 7195904, yet
// the difference is still 7200000 and passes. From 5000000 back to 4000000 the difference is
// 4293967296, far above the limit, so that passes too.
INSTANTIATE_TEST_SUITE_P(
    Ticks, InstallInterval,
    ::testing::Values(IntervalCase{1000, 1000, false}, IntervalCase{1000, 1000 + 7199999, false},
                      IntervalCase{1000, 1000 + 7200000, true},
                      IntervalCase{1000, 1000 + 7200001, true},
                      // Across the wrap of the 32-bit tick count.
                      IntervalCase{0xFFFFF000u, 0xFFFFF000u + 7199999u, false},
                      IntervalCase{0xFFFFF000u, 0xFFFFF000u + 7200000u, true},
                      // A reading before the last one is a difference near 2^32.
                      IntervalCase{5000000, 4000000, true}));

TEST_F(TickTest, RefusedInstallKeepsTheFirstInterval) {
  InstallIntervalGate gate;
  platform::fake::SetTickCount(1000);
  ASSERT_TRUE(gate.TryPass());
  platform::fake::SetTickCount(1000 + 7000000);
  EXPECT_FALSE(gate.TryPass());
  // The refused try at 7001000 must not restart the interval: counted from there, this try would
  // come only 200000 ms later and be refused.
  platform::fake::SetTickCount(1000 + 7200000);
  EXPECT_TRUE(gate.TryPass());
}

TEST_F(TickTest, RacingInstallsLetAtMostOneThrough) {
  platform::fake::SetTickCount(123456);
  for (int round = 0; round < 50; ++round) {
    // A new gate for each round, since a used one would refuse all eight threads at this unchanged
    // tick count.
    InstallIntervalGate gate;
    std::atomic<bool> go{false};
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (gate.TryPass()) ++passed;
      });
    }
    // The threads spin until this is set, so that they reach TryPass close together instead of one
    // by one as they are created.
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(passed.load(), 1) << round;
  }
}

TEST_F(TickTest, DispatcherRefusesSecondInstallWithinTwoHours) {
  rapidjson::Document document;
  document.Parse(R"({"root":{"NetFilterCtrl":{"Call":{"Method":"Install"}}}})");
  platform::fake::SetTickCount(0x40000000u);
  ResponseText first;
  first.SetHead("0000000001");
  DispatchMethod("Install", document, nullptr, first);
  EXPECT_EQ(first.ToString(), "0000000001");
  platform::fake::SetTickCount(0x40000000u + 7199999u);
  ResponseText second;
  second.SetHead("0000000001");
  // One millisecond short of two hours: the dispatcher answers E_FAIL and leaves the response with
  // nothing but its head.
  EXPECT_EQ(DispatchMethod("Install", document, nullptr, second), vyk::kE_FAIL);
  EXPECT_EQ(second.ToString(), "0000000001");
}

}  // namespace
