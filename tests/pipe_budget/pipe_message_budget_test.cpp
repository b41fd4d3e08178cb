// The message budget of the pipe manager stand-in: each client process holds
// at most its share, bytes of no known process count against the whole only,
// and a process's bytes given back are its own again.
#include <gtest/gtest.h>

#include "standins/vykbase/pipe_message_budget.h"

namespace {

using Budget = PipeMessageBudget<>;
using Outcome = Budget::Outcome;

TEST(PipeMessageBudget, EachProcessHoldsItsShareAtMostAndNoneTheWholeAlone) {
  Budget budget(100, 40);
  struct Step {
    bool take;  // else give
    size_t bytes;
    unsigned long process;
    Outcome outcome;
  };
  const Step steps[] = {
      {true, 30, 1, Outcome::kTaken},
      {true, 11, 1, Outcome::kOverShare},   // 41 would pass its share: it waits
      {true, 10, 1, Outcome::kTaken},       // exactly its share
      {true, 41, 2, Outcome::kNeverFits},   // more than any share: never read
      {true, 40, 2, Outcome::kTaken},       // another process, a share of its own
      {true, 21, 0, Outcome::kOverBudget},  // no known process: the whole only, 80 held
      {true, 20, 0, Outcome::kTaken},
      {true, 1, 3, Outcome::kOverBudget},  // 100 of 100
      {true, 0, 3, Outcome::kTaken},       // nothing asked, nothing refused
      {false, 25, 1, Outcome::kTaken},
      {true, 25, 3, Outcome::kTaken},  // what process 1 gave back
      {true, 1, 1, Outcome::kOverBudget},
      {false, 40, 2, Outcome::kTaken},
      {true, 15, 1, Outcome::kTaken},  // its own 25 given back, 30 held
      {true, 11, 1, Outcome::kOverShare},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.take ? "take " : "give ") << step.bytes
                                    << " for process " << step.process);
    if (step.take) {
      EXPECT_EQ(budget.Take(step.bytes, step.process), step.outcome);
    } else {
      budget.Give(step.bytes, step.process);
    }
  }
  EXPECT_EQ(budget.heldBy(1), 30u);
  EXPECT_EQ(budget.heldBy(2), 0u);
  EXPECT_EQ(budget.heldBy(3), 25u);
  EXPECT_EQ(budget.used(), 75u);
}

// A share as large as the whole (a small budget set by hand) leaves a
// message beyond it waiting, as one beyond the whole always did.
TEST(PipeMessageBudget, AShareNoSmallerThanTheWholeIsTheWhole) {
  Budget budget(100, 500);
  EXPECT_EQ(budget.share(), 100u);
  EXPECT_EQ(budget.Take(101, 1), Outcome::kOverBudget);
  EXPECT_EQ(budget.Take(100, 1), Outcome::kTaken);
}

TEST(PipeMessageBudget, RefusalsAreReportedOncePerProcessAndPeriod) {
  Budget budget(100, 40);
  constexpr uint64_t kEvery = Budget::kReportEveryMs;
  EXPECT_TRUE(budget.Report(7, 1000));
  EXPECT_FALSE(budget.Report(7, 1000 + kEvery - 1));
  EXPECT_TRUE(budget.Report(8, 1000 + kEvery - 1));  // another process
  EXPECT_TRUE(budget.Report(7, 1000 + kEvery));
  EXPECT_TRUE(budget.Report(7, 1000 + 3 * kEvery));
}

}  // namespace
