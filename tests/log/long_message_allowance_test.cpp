// The allowance of long log messages: what they hold at once stays within it,
// one larger than the whole goes alone, short ones are not counted, and
// every message goes in the end.
#include "log/long_message_allowance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr size_t kAllowance = 4 * LongMessageAllowance::kLongBytes;

// Holds `bytes` of the allowance for a while, noting the most held at once.
struct Writers {
  LongMessageAllowance allowance{kAllowance};
  std::atomic<size_t> held{0};
  std::atomic<size_t> mostHeld{0};
  std::atomic<int> done{0};

  void Write(size_t bytes) {
    {
      const LongMessageHold hold(allowance, bytes);
      const size_t now = held += bytes;
      for (size_t seen = mostHeld.load(); now > seen;) {
        if (mostHeld.compare_exchange_weak(seen, now)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      held -= bytes;
    }
    ++done;
  }
};

TEST(LongMessageAllowance, LongMessagesTogetherHoldNoMoreThanItAndAllAreWritten) {
  const struct {
    const char* name;
    size_t bytes;     // each writer's message
    size_t mostHeld;  // at once, at the most
  } rows[] = {
      {"long messages", LongMessageAllowance::kLongBytes + 1000, kAllowance},
      {"each larger than the whole: one at a time", kAllowance + 1, kAllowance + 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Writers writers;
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) threads.emplace_back([&] { writers.Write(row.bytes); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(writers.done.load(), 12);
    EXPECT_LE(writers.mostHeld.load(), row.mostHeld);
    EXPECT_GE(writers.mostHeld.load(), row.bytes);
    EXPECT_EQ(writers.allowance.Held(), 0u);
  }
}

TEST(LongMessageAllowance, AMessageLargerThanTheWholeWaitsUntilNoOtherIsHeldAndShortOnesNeverWait) {
  LongMessageAllowance allowance(kAllowance);
  std::atomic<bool> largeTaken{false};
  std::thread large;
  {
    const LongMessageHold first(allowance, LongMessageAllowance::kLongBytes);
    large = std::thread([&] {
      const LongMessageHold hold(allowance, kAllowance * 3);
      largeTaken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(largeTaken.load()) << "went beside a message that held part of the allowance";
    // A short message is not counted and does not wait.
    const LongMessageHold shortOne(allowance, LongMessageAllowance::kLongBytes - 1);
    EXPECT_EQ(allowance.Held(), LongMessageAllowance::kLongBytes);
  }
  large.join();
  EXPECT_TRUE(largeTaken.load());
  EXPECT_EQ(allowance.Held(), 0u);
}

}  // namespace
