// The budget of large buffers on its own: what it grants without waiting.
#include <gtest/gtest.h>

#include "handlers/memory_budget.h"

namespace {

TEST(MemoryBudget, GrantsWhatFitsAtOnceAndNeverMoreThanTheWhole) {
  const struct {
    const char* name;
    size_t held;
    size_t asked;
    bool granted;
  } cases[] = {
      {"nothing held", 0, 40, true},
      {"fits into what is left", 60, 39, true},
      {"exactly fills what is left", 60, 40, true},
      {"one byte more than is left", 60, 41, false},
      {"exactly the whole budget", 0, 100, true},
      {"more than the whole budget", 0, 101, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No wait: a grant that fits must be had without one.
    handlers::MemoryBudget budget(100, 0);
    ASSERT_TRUE(budget.Take(c.held));
    EXPECT_EQ(budget.Take(c.asked), c.granted);
    EXPECT_EQ(budget.inUse(), c.held + (c.granted ? c.asked : 0));
  }
}

}  // namespace
