// Every write of the simulated driver's state failing in turn (the
// temporary file not made, a write error, a short write, a failing flush, a
// failing replace), for every kind of change: the change is answered as
// failed, the driver holds what it held, and so does a driver started anew on
// the same file; with writing working again the change goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "standins/nfdrvctrlio/simulated_driver.h"
#include "standins/nfdrvctrlio/state_file.h"
#include "tests/driver_io/packed_test_sets.h"

namespace simdriver {
namespace {

using testing::PackedSet;
using testing::RuleShape;

const Bytes& OldRules() {
  static const Bytes rules = PackedSet({RuleShape{1, 1, 0, 0, 1}});
  return rules;
}
const Bytes& NewRules() {
  static const Bytes rules = PackedSet({RuleShape{2, 3, 1, 0, 2}, RuleShape{0, 1, 0, 0, 0}});
  return rules;
}

bool SameState(const DriverState& a, const DriverState& b) {
  return a.installed == b.installed && a.version == b.version && a.bwSwitch == b.bwSwitch &&
         a.debugLevel == b.debugLevel && std::memcmp(&a.super, &b.super, sizeof(a.super)) == 0 &&
         a.ruleSets == b.ruleSets && a.cachedRules == b.cachedRules;
}

vyk::HResult SetRules(SimulatedDriver& driver, const Bytes& rules, const char16_t* module) {
  return driver.SetFilterRules(rules.data(), static_cast<uint32_t>(rules.size()), module);
}

vyk::HResult AdjustRules(SimulatedDriver& driver, const Bytes& rules, uint32_t flags) {
  driver.SelectModule(u"fw.module");
  return driver.AdjustFilterRules(rules.data(), static_cast<uint32_t>(rules.size()), 3, flags);
}

// A driver with some of everything: the old state the changes start from.
void Populate(SimulatedDriver& driver) {
  const SuperAddressSet super = {1, 2, 3, 4, 5, 6, 0};
  ASSERT_EQ(driver.Install(), vyk::kS_OK);
  ASSERT_EQ(driver.EnableBw(0), vyk::kS_OK);
  ASSERT_EQ(driver.SetDebugLevel(2), vyk::kS_OK);
  ASSERT_EQ(driver.SetSuper(&super), vyk::kS_OK);
  ASSERT_EQ(SetRules(driver, OldRules(), u"fw.module"), vyk::kS_OK);
  ASSERT_EQ(AdjustRules(driver, OldRules(), 0), vyk::kS_OK);
}

struct Change {
  const char* name;
  std::function<vyk::HResult(SimulatedDriver&)> apply;
};

std::vector<Change> Changes() {
  static const SuperAddressSet otherSuper = {9, 8, 7, 6, 5, 4, 1};
  return {
      {"UnInstall", [](SimulatedDriver& d) { return d.UnInstall(1); }},
      {"Update", [](SimulatedDriver& d) { return d.Update(); }},
      {"EnableBw", [](SimulatedDriver& d) { return d.EnableBw(1); }},
      {"SetDebugLevel", [](SimulatedDriver& d) { return d.SetDebugLevel(5); }},
      {"SetSuper", [](SimulatedDriver& d) { return d.SetSuper(&otherSuper); }},
      {"SetFilterRules replacing",
       [](SimulatedDriver& d) { return SetRules(d, NewRules(), u"fw.module"); }},
      {"SetFilterRules adding",
       [](SimulatedDriver& d) { return SetRules(d, NewRules(), u"arp.module"); }},
      {"SetFilterRules removing",
       [](SimulatedDriver& d) { return d.SetFilterRules(nullptr, 0, u"fw.module"); }},
      {"AdjustFilterRules replacing",
       [](SimulatedDriver& d) { return AdjustRules(d, NewRules(), 0); }},
      {"AdjustFilterRules appending",
       [](SimulatedDriver& d) { return AdjustRules(d, NewRules(), 1); }},
      {"AdjustFilterRules clearing", [](SimulatedDriver& d) { return AdjustRules(d, {}, 2); }},
  };
}

constexpr StateWriteStep kFailingSteps[] = {StateWriteStep::kCreate, StateWriteStep::kWrite,
                                            StateWriteStep::kShortWrite, StateWriteStep::kFlush,
                                            StateWriteStep::kReplace};

const char* StepName(StateWriteStep step) {
  switch (step) {
    case StateWriteStep::kNone:
      return "none";
    case StateWriteStep::kCreate:
      return "create";
    case StateWriteStep::kWrite:
      return "write";
    case StateWriteStep::kShortWrite:
      return "short write";
    case StateWriteStep::kFlush:
      return "flush";
    case StateWriteStep::kReplace:
      return "replace";
    case StateWriteStep::kReplaced:
      return "replaced";
  }
  return "?";
}

class StateWriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("vyk_state_write_faults_" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    SetStateWriteFault(StateWriteStep::kNone);
    std::filesystem::remove_all(directory_);
  }
  std::u16string Path() const { return (directory_ / "VykNfDrvCtrlIO.state").u16string(); }

  std::filesystem::path directory_;
};

TEST_F(StateWriteFaults, AChangeThatCannotBeStoredIsAnsweredAsFailedAndNotMade) {
  size_t failed = 0;
  for (const Change& change : Changes()) {
    for (StateWriteStep step : kFailingSteps) {
      SCOPED_TRACE(std::string(change.name) + ", failing at " + StepName(step));
      std::filesystem::remove(directory_ / "VykNfDrvCtrlIO.state");
      SimulatedDriver driver(Path());
      ASSERT_NO_FATAL_FAILURE(Populate(driver));
      const DriverState before = driver.Snapshot();

      SetStateWriteFault(step);
      EXPECT_EQ(change.apply(driver), kNotStored);
      ++failed;
      EXPECT_TRUE(SameState(driver.Snapshot(), before)) << "changed in memory";
      {
        SimulatedDriver restarted(Path());
        EXPECT_EQ(restarted.LoadReport(), "");
        EXPECT_TRUE(SameState(restarted.Snapshot(), before)) << "changed on disk";
      }
      EXPECT_FALSE(std::filesystem::exists(directory_ / "VykNfDrvCtrlIO.state.tmp"));

      // Writing works again: the same change goes through and is stored.
      EXPECT_EQ(change.apply(driver), vyk::kS_OK);
      const DriverState after = driver.Snapshot();
      EXPECT_FALSE(SameState(after, before)) << "the change changes nothing";
      SimulatedDriver restarted(Path());
      EXPECT_TRUE(SameState(restarted.Snapshot(), after));
    }
  }
  std::printf("[state write faults] %zu changes failed at a write step, none made\n", failed);
}

}  // namespace
}  // namespace simdriver
