/*
 * Runs ScopedHandle over plain integers, with each close appended to g_closed, so one comparison
 * shows which handles were closed, how often and in what order. The list is global, so SetUp
 * empties it before each test. Checks of destructor behaviour stand after an inner scope has
 * ended.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/scoped_handle.h"

namespace {

// Handles are small numbers; 0 and -1 are the two empty values, as the
// kernel's null and INVALID_HANDLE_VALUE. Closing records the handle and
// sets the last error, as a failing CloseHandle would.
std::vector<int> g_closed;

struct CountingTraits {
  using Handle = int;
  static Handle Null() { return 0; }
  static bool IsValid(Handle handle) { return handle != 0 && handle != -1; }
  static void Close(Handle handle) {
    g_closed.push_back(handle);
    platform::SetLastError(6);
  }
};
using Scoped = platform::ScopedHandle<CountingTraits>;

class ScopedHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_closed.clear(); }
};

TEST_F(ScopedHandleTest, ClosesEachValidHandleOnceAndNeverAnEmptyOne) {
  {
    Scoped held(7);
    Scoped none;
    Scoped invalid(-1);
    EXPECT_TRUE(held);
    EXPECT_FALSE(none);
    EXPECT_FALSE(invalid);
  }
  EXPECT_EQ(g_closed, std::vector<int>{7});
}

TEST_F(ScopedHandleTest, OwnershipMovesWithTheHandle) {
  {
    Scoped first(1);
    Scoped second(std::move(first));
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 1);
    Scoped third(3);
    third = std::move(second);  // closes 3, takes 1
    EXPECT_EQ(g_closed, std::vector<int>{3});
    EXPECT_EQ(third.get(), 1);
  }
  // The moved-from holders are empty, so only third closes anything at the end of the scope.
  EXPECT_EQ(g_closed, (std::vector<int>{3, 1}));
}

TEST_F(ScopedHandleTest, ReleaseGivesUpAndResetClosesTheOldHandle) {
  Scoped handle(4);
  EXPECT_EQ(handle.release(), 4);
  EXPECT_FALSE(handle);
  handle.reset(5);
  handle.reset(8);
  // Handle 4 is absent because release gave it up, and reset(5) found nothing to close.
  EXPECT_EQ(g_closed, std::vector<int>{5});
  handle.Close();
  // The first Close left the holder empty, so this one must record nothing.
  handle.Close();
  EXPECT_EQ(g_closed, (std::vector<int>{5, 8}));
}

TEST_F(ScopedHandleTest, ClosingKeepsTheThreadsLastError) {
  platform::SetLastError(2);
  { Scoped handle(9); }
  EXPECT_EQ(g_closed, std::vector<int>{9});
  // Close set the error to 6, so reading 2 shows that the holder restored it.
  EXPECT_EQ(platform::LastError(), 2u);
}

}  // namespace
