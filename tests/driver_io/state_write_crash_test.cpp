// The process ending without any clean-up at each step of storing a rule set
// (before the temporary file is made, before anything is written, half way
// through the bytes, before the flush, before the replace, after it): a
// driver started anew on the file holds the old set or the new one, never a
// mix, never none, and the file reads cleanly. POSIX: each crash is a child
// process that ends itself at the step.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "standins/nfdrvctrlio/simulated_driver.h"
#include "standins/nfdrvctrlio/state_file.h"
#include "tests/driver_io/packed_test_sets.h"

namespace simdriver {
namespace {

using testing::PackedSet;
using testing::RuleShape;

struct CrashPoint {
  StateWriteStep step;
  const char* name;
  bool newSetStored;  // whether the new set was in place when the process ended
};

constexpr CrashPoint kCrashPoints[] = {
    {StateWriteStep::kCreate, "before the temporary file is made", false},
    {StateWriteStep::kWrite, "before anything is written", false},
    {StateWriteStep::kShortWrite, "half way through the bytes", false},
    {StateWriteStep::kFlush, "before the flush", false},
    {StateWriteStep::kReplace, "before the replace", false},
    {StateWriteStep::kReplaced, "after the replace", true},
};

TEST(StateWriteCrash, ARestartFindsTheOldSetOrTheNewOneAtEveryWritePoint) {
  const auto directory =
      std::filesystem::temp_directory_path() /
      ("vyk_state_write_crash_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(directory);
  const std::u16string path = (directory / "VykNfDrvCtrlIO.state").u16string();
  const Bytes oldRules = PackedSet({RuleShape{1, 1, 0, 0, 1}});
  const Bytes newRules = PackedSet({RuleShape{2, 3, 1, 0, 2}, RuleShape{0, 1, 0, 0, 0}});

  size_t crashes = 0;
  for (const CrashPoint& point : kCrashPoints) {
    SCOPED_TRACE(point.name);
    std::filesystem::remove(directory / "VykNfDrvCtrlIO.state");
    std::filesystem::remove(directory / "VykNfDrvCtrlIO.state.tmp");
    {
      SimulatedDriver driver(path);
      ASSERT_EQ(driver.SetFilterRules(oldRules.data(), static_cast<uint32_t>(oldRules.size()),
                                      u"fw.module"),
                vyk::kS_OK);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SimulatedDriver driver(path);
      SetStateWriteFault(point.step, StateWriteFault::kEndProcess);
      driver.SetFilterRules(newRules.data(), static_cast<uint32_t>(newRules.size()), u"fw.module");
      _exit(0);  // the step was not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kEndedAtStateWriteStep) << "the process did not end there";
    ++crashes;

    SimulatedDriver restarted(path);
    EXPECT_EQ(restarted.LoadReport(), "");
    const DriverState state = restarted.Snapshot();
    ASSERT_EQ(state.ruleSets.count(u"fw.module"), 1u) << "no set after the restart";
    const Bytes& found = state.ruleSets.at(u"fw.module");
    EXPECT_TRUE(found == oldRules || found == newRules) << "neither the old set nor the new";
    EXPECT_EQ(found, point.newSetStored ? newRules : oldRules);
  }
  std::filesystem::remove_all(directory);
  std::printf(
      "[state write crash] the process ended at %zu write points, each restart found "
      "a whole set\n",
      crashes);
}

}  // namespace
}  // namespace simdriver
