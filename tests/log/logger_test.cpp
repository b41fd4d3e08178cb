// The loggers writing to the base library's log output, in one process whose
// dslog.dat sets threshold 0 (every message written).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/logger.h"
#include "log/long_message_allowance.h"
#include "tests/support/fake_base_library.h"

namespace {

using test_support::LoggedMessages;

// The recorded messages belong to the process, not to a test, so they are cleared before each one;
// the counts asserted below would otherwise include earlier tests' messages.
class LoggerTest : public testing::Test {
 protected:
  void SetUp() override { test_support::ClearLoggedMessages(); }
};

TEST_F(LoggerTest, MessagesReachTheLogOutputWithTheirOwnLevelAndNoPrefix) {
  // The number of the next line, where LOG_ERROR stands; LOG_TRACE must follow directly for line +
  // 1 to hold. A line inserted between these three breaks the expected texts.
  const uint32_t line = VYK_LINE + 1;
  LOG_ERROR(u"%u error：0x%0.8x\n", VYK_LINE, 0x80004005u);
  LOG_TRACE(u"%u trace %s\n", VYK_LINE, u"text");
  auto messages = LoggedMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].level, LOG_LEVEL_ERROR);
  EXPECT_EQ(messages[0].text, std::to_string(line) + " error：0x80004005\n");
  EXPECT_EQ(messages[1].level, LOG_LEVEL_TRACE);
  EXPECT_EQ(messages[1].text, std::to_string(line + 1) + " trace text\n");
}

TEST_F(LoggerTest, LogOutputIsSetUpOnceWithTheModuleName) {
  LOG_ERROR(u"first\n");
  LOG_TRACE(u"second\n");
  // Both loggers have written by now, yet each set-up call is counted once: the log output is
  // shared, and the second logger does not set it up again.
  test_support::LogOutputSetup setup = test_support::LogOutputSetupCalls();
  EXPECT_EQ(setup.setModuleNameCalls, 1);
  EXPECT_EQ(setup.moduleName, "module.vyknfdrvctrlsrv");
  EXPECT_EQ(setup.moduleFlags, 0);
  EXPECT_EQ(setup.setLevelCalls, 1);
  EXPECT_EQ(setup.level, 0);  // the threshold of the logger that wrote first
  EXPECT_EQ(setup.setOptionCalls, 1);
  EXPECT_EQ(setup.option, "");
}

TEST_F(LoggerTest, Utf8MessagesReachTheLogOutputAsUtf16) {
  LOG_TRACE_A("%u command:%s\n", 7u, "{\"名\":\"值\"}");
  // In the byte variant %s takes a byte string and %S a UTF-16 one; both end up in the same
  // message.
  LOG_ERROR_A("%s|%S\n", "bytes", u"wide");
  auto messages = LoggedMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "7 command:{\"名\":\"值\"}\n");
  EXPECT_EQ(messages[0].level, LOG_LEVEL_TRACE);
  EXPECT_EQ(messages[1].text, "bytes|wide\n");
}

TEST_F(LoggerTest, OneExactBufferPerMessageIsTakenAndGivenBack) {
  auto before = test_support::AllocatorCalls();
  EXPECT_TRUE(GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"%d-%s", 12345, u"abc"));
  auto afterWide = test_support::AllocatorCalls();
  EXPECT_EQ(afterWide.allocations, before.allocations + 1);
  EXPECT_EQ(afterWide.frees, before.frees + 1);
  // "12345-abc" has 9 characters, so with the terminator the wide buffer takes 2 * 10 = 20 bytes
  // and the narrow one below 10.
  EXPECT_EQ(afterWide.lastSize, 2u * (9 + 1));
  EXPECT_TRUE(GetErrorLogger().WriteA(LOG_LEVEL_ERROR, "%d-%s", 12345, "abc"));
  EXPECT_EQ(test_support::AllocatorCalls().lastSize, 9u + 1);
  EXPECT_EQ(test_support::AllocatorCalls().frees, test_support::AllocatorCalls().allocations);
}

// At every level: a request's whole text at trace level is one message.
TEST_F(LoggerTest, AMessageLongerThanAnyFixedBufferIsWrittenWhole) {
  std::u16string wide(1 << 20, u'w');
  std::string bytes(1 << 20, 'b');
  LOG_ERROR(u"%u command:%s\n", VYK_LINE, wide);
  LOG_ERROR_A("%u command:%s\n", VYK_LINE, bytes);
  LOG_TRACE(u"%u command:%s\n", VYK_LINE, wide);
  LOG_TRACE_A("%u command:%s\n", VYK_LINE, bytes);
  EXPECT_EQ(LongMessages().Held(), 0u);
  auto messages = LoggedMessages();
  ASSERT_EQ(messages.size(), 4u);
  for (const auto& message : messages) {
    size_t start = message.text.find("command:") + 8;
    EXPECT_EQ(message.text.size() - start, (1u << 20) + 1);
    EXPECT_EQ(message.text.back(), '\n');
  }
}

// Short messages are formatted on the stack and longer ones in their
// buffer: every length across that border arrives whole, in an exact buffer.
TEST_F(LoggerTest, MessagesOfEveryLengthNearTheStackBufferArriveWhole) {
  // The length includes the two angle brackets, hence the padding of length - 2. At 500 that is
  // 498 letters, with a wide buffer of 1002 bytes and a narrow one of 501.
  for (size_t length = 500; length <= 530; ++length) {
    const std::u16string wide(length - 2, u'w');
    EXPECT_TRUE(GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"<%s>", wide));
    EXPECT_EQ(test_support::AllocatorCalls().lastSize, 2u * (length + 1));
    const std::string bytes(length - 2, 'b');
    EXPECT_TRUE(GetErrorLogger().WriteA(LOG_LEVEL_ERROR, "<%s>", bytes));
    EXPECT_EQ(test_support::AllocatorCalls().lastSize, length + 1);
    auto messages = LoggedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "<" + std::string(length - 2, 'w') + ">");
    EXPECT_EQ(messages[1].text, "<" + bytes + ">");
    // Cleared in each round, because the next one again expects exactly two messages.
    test_support::ClearLoggedMessages();
  }
}

TEST_F(LoggerTest, ARefusedMessageIsReportedAsNotWritten) {
  test_support::FakeBaseOptions refusing;
  refusing.writeLogResult = vyk::kE_FAIL;
  test_support::InstallFakeBaseLibrary(refusing);
  EXPECT_FALSE(GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"refused"));
  // Puts an accepting library back for the tests that follow in this process. The write after it
  // also shows that the logger uses the new library and does not stay with the one that refused.
  test_support::InstallFakeBaseLibrary();
  EXPECT_TRUE(GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"taken"));
}

TEST_F(LoggerTest, ConcurrentMessagesArriveWholeAndOnce) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread gets a padding length of its own, for example 185 for thread 5 and 22 for
      // thread 6, so text mixed between two threads' messages cannot pass unnoticed.
      std::u16string padding(t * 37 % 200, u'x');
      for (int i = 0; i < kPerThread; ++i) {
        // Odd messages take the wide path through the error logger and even ones the byte path
        // through the trace logger, so both run at the same time.
        if (i % 2) {
          LOG_ERROR(u"thread %d message %d %s end\n", t, i, padding);
        } else {
          LOG_TRACE_A("thread %d message %d %S end\n", t, i, padding);
        }
      }
    });
  }
  // All writers must be done before the messages are read, or the count of 16 * 300 = 4800 would
  // depend on timing.
  for (auto& thread : threads) thread.join();
  auto messages = LoggedMessages();
  ASSERT_EQ(messages.size(), size_t{kThreads} * kPerThread);
  std::set<std::string> seen;
  for (const auto& message : messages) {
    int t = -1, i = -1;
    // The whole text is rebuilt from the two numbers read here, so a message without them ends the
    // test at once.
    ASSERT_EQ(std::sscanf(message.text.c_str(), "thread %d message %d", &t, &i), 2) << message.text;
    std::string expected = "thread " + std::to_string(t) + " message " + std::to_string(i) + " " +
                           std::string(t * 37 % 200, 'x') + " end\n";
    EXPECT_EQ(message.text, expected);
    EXPECT_EQ(message.level, i % 2 ? LOG_LEVEL_ERROR : LOG_LEVEL_TRACE);
    seen.insert(message.text);
  }
  // The set drops repeated texts. Equal sizes, together with the count above, mean that no message
  // was lost and none came twice.
  EXPECT_EQ(seen.size(), messages.size());
}

}  // namespace
