#include "standins/nfdrvctrlio/simulated_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standins/nfdrvctrlio/state_file.h"
#include "tests/driver_io/packed_test_sets.h"

namespace simdriver {
namespace {

using testing::PackedSet;
using testing::ReadLe64;
using testing::RuleShape;

// Unlike the E_FAIL and E_INVALIDARG expected elsewhere, so that it is plain the chosen result
// came through.
constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);

struct Status {
  vyk::HResult result;
  int32_t value;
};

// The value starts as 12345, so a call that leaves it unwritten shows up in the comparison.
Status QueryStatus(SimulatedDriver& driver) {
  int32_t value = 12345;
  const vyk::HResult hr = driver.QueryStatus(&value);
  return {hr, value};
}

// The steps share one driver and build on each other, so their order matters. After each, both the
// status and the version are read.
TEST(SimulatedDriver, InstallationLifecycle) {
  SimulatedDriver driver;
  // Starts as neither 0 nor a real version: the first step expects 0, so GetVersion must write it
  // even when it answers S_FALSE.
  uint64_t version = 99;
  struct Step {
    const char* name;
    vyk::HResult (*operation)(SimulatedDriver&);
    vyk::HResult result;
    Status status;
    vyk::HResult versionResult;
    uint64_t version;
  };
  const uint64_t installed = kInstalledVersion;
  // An update adds 0x10000 to the version. Installing over it keeps the updated version; only
  // uninstalling and installing again goes back to the first one.
  const uint64_t updated = kInstalledVersion + 0x10000;
  const Step steps[] = {
      {"uninstall fresh",
       [](SimulatedDriver& d) { return d.UnInstall(1); },
       vyk::kS_FALSE,
       {vyk::kS_FALSE, 0},
       vyk::kS_FALSE,
       0},
      {"update fresh",
       [](SimulatedDriver& d) { return d.Update(); },
       vyk::kE_FAIL,
       {vyk::kS_FALSE, 0},
       vyk::kS_FALSE,
       0},
      {"install",
       [](SimulatedDriver& d) { return d.Install(); },
       vyk::kS_OK,
       {vyk::kS_OK, 1},
       vyk::kS_OK,
       installed},
      {"update",
       [](SimulatedDriver& d) { return d.Update(); },
       vyk::kS_OK,
       {vyk::kS_OK, 1},
       vyk::kS_OK,
       updated},
      {"install again",
       [](SimulatedDriver& d) { return d.Install(); },
       vyk::kS_OK,
       {vyk::kS_OK, 1},
       vyk::kS_OK,
       updated},
      {"uninstall mode 0",
       [](SimulatedDriver& d) { return d.UnInstall(0); },
       vyk::kE_INVALIDARG,
       {vyk::kS_OK, 1},
       vyk::kS_OK,
       updated},
      {"uninstall",
       [](SimulatedDriver& d) { return d.UnInstall(1); },
       vyk::kS_OK,
       {vyk::kS_FALSE, 0},
       vyk::kS_FALSE,
       0},
      {"reinstall",
       [](SimulatedDriver& d) { return d.Install(); },
       vyk::kS_OK,
       {vyk::kS_OK, 1},
       vyk::kS_OK,
       installed},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Runs before the queries below, which look at the state it left.
    EXPECT_EQ(step.operation(driver), step.result);
    const Status status = QueryStatus(driver);
    EXPECT_EQ(status.result, step.status.result);
    EXPECT_EQ(status.value, step.status.value);
    EXPECT_EQ(driver.GetVersion(&version), step.versionResult);
    EXPECT_EQ(version, step.version);
  }
}

TEST(SimulatedDriver, SettingsAreStoredAndReadBack) {
  SimulatedDriver driver;
  const SuperAddressSet super = {0x0100007F, 443, 2, 3, 4, 5, 0xFFFFFFFFu};
  EXPECT_EQ(driver.EnableBw(-1), vyk::kS_OK);
  EXPECT_EQ(driver.SetDebugLevel(5), vyk::kS_OK);
  EXPECT_EQ(driver.SetSuper(&super), vyk::kS_OK);
  SuperAddressSet read = {};
  EXPECT_EQ(driver.GetSuper(&read), vyk::kS_OK);
  EXPECT_EQ(std::memcmp(&read, &super, sizeof(super)), 0);
  const DriverState state = driver.Snapshot();
  // The switch is kept as given: -1 is not turned into 1.
  EXPECT_EQ(state.bwSwitch, -1);
  EXPECT_EQ(state.debugLevel, 5);
  // Null pointers are refused for the setter and for each getter.
  EXPECT_EQ(driver.SetSuper(nullptr), vyk::kE_INVALIDARG);
  EXPECT_EQ(driver.GetSuper(nullptr), vyk::kE_INVALIDARG);
  EXPECT_EQ(driver.QueryStatus(nullptr), vyk::kE_INVALIDARG);
  EXPECT_EQ(driver.GetVersion(nullptr), vyk::kE_INVALIDARG);
}

// What a read answered: count is the size the driver reported, while bytes is cut to what the
// buffer could hold.
struct ReadBack {
  vyk::HResult result;
  uint32_t count;
  Bytes bytes;
};

ReadBack GetRules(SimulatedDriver& driver, const char16_t* module, uint32_t size = 1 << 20) {
  // Filled with 0xEE, so bytes the driver counted but did not write differ from the expected set.
  Bytes buffer(size, 0xEE);
  uint32_t count = 0;
  const vyk::HResult hr = driver.GetFilterRules(buffer.data(), size, &count, module);
  // A reported count may exceed the buffer, as when the buffer is too small; the smaller of the
  // two is kept so that the result does not grow past what was read.
  buffer.resize(std::min<size_t>(count, size));
  return {hr, count, buffer};
}

// The same for the cache, which is looked up by module and rule type, with a fixed buffer of 1
// MiB.
ReadBack GetCached(SimulatedDriver& driver, const char16_t* module, uint32_t ruleType) {
  Bytes buffer(1 << 20, 0xEE);
  uint32_t count = 0;
  const vyk::HResult hr =
      driver.GetCachedFilterRules(buffer.data(), 1 << 20, &count, module, ruleType);
  buffer.resize(std::min<size_t>(count, buffer.size()));
  return {hr, count, buffer};
}

// Takes the number of rules from the first rule's "remaining" byte, 16 bytes into the rule behind
// the 16-byte set header. That byte counts the rule itself, so a set of three starts with 3; a
// bare header means 0. It reads one byte, so it holds for up to 255 rules.
size_t RuleCount(const Bytes& set) { return set.size() > 16 ? set[16 + 16] : 0; }

TEST(SimulatedDriver, RuleSetsAreKeptPerModule) {
  SimulatedDriver driver;
  // Different rule counts and actions in the two sets, so that a mix-up between modules would be
  // seen.
  const Bytes fw = PackedSet({RuleShape{}, RuleShape{1, 2, 3, 4, 5, 128, 2}});
  const Bytes arp = PackedSet({RuleShape{0, 0, 0, 0, 0, 0, 32}});
  ASSERT_EQ(driver.SetFilterRules(fw.data(), static_cast<uint32_t>(fw.size()), u"fw.module"),
            vyk::kS_OK);
  ASSERT_EQ(driver.SetFilterRules(arp.data(), static_cast<uint32_t>(arp.size()), u"arp.module"),
            vyk::kS_OK);

  ReadBack read = GetRules(driver, u"fw.module");
  ASSERT_EQ(read.result, vyk::kS_OK);
  ASSERT_EQ(read.count, fw.size());
  EXPECT_EQ(read.bytes[16 + 16], 2);  // rules remaining of the first rule
  // The second rule begins where the first one ends, and its Action is 8 bytes in.
  EXPECT_EQ(read.bytes[16 + testing::RuleSize(RuleShape{}) + 8], 2);  // second rule's Action
  EXPECT_EQ(GetRules(driver, u"arp.module").count, arp.size());

  // Nothing stored: the empty Version 2 set.
  read = GetRules(driver, u"ips.module");
  EXPECT_EQ(read.result, vyk::kS_OK);
  EXPECT_EQ(read.bytes, PackedSet({}));

  // Too small a buffer: the needed count, nothing else.
  read = GetRules(driver, u"fw.module", static_cast<uint32_t>(fw.size() - 1));
  EXPECT_EQ(read.result, vyk::kE_INSUFFICIENT_BUFFER);
  EXPECT_EQ(read.count, fw.size());

  // Removal leaves the other module alone.
  EXPECT_EQ(driver.SetFilterRules(nullptr, 0, u"fw.module"), vyk::kS_OK);
  EXPECT_EQ(GetRules(driver, u"fw.module").bytes, PackedSet({}));
  EXPECT_EQ(GetRules(driver, u"arp.module").count, arp.size());
}

// A set of one rule with one port range, these bounds.
Bytes SetWithPorts(uint32_t localLow, uint32_t localHigh, uint32_t remoteLow, uint32_t remoteHigh) {
  const Bytes set = PackedSet({RuleShape{0, 0, 1, 0, 0, 128}});
  ByteImage image(set.size());
  image.Raw(0, set);
  packed_image::PutPorts(&image, packed_image::kSetHeader + packed_image::kRuleHeader, localLow,
                         localHigh, remoteLow, remoteHigh);
  return image.bytes();
}

TEST(SimulatedDriver, SetsThatDoNotReadBackCleanlyAreRefused) {
  SimulatedDriver driver;
  const Bytes good = PackedSet({RuleShape{}});
  ASSERT_EQ(driver.SetFilterRules(good.data(), static_cast<uint32_t>(good.size()), u"fw.module"),
            vyk::kS_OK);
  Bytes longer = good;
  longer.push_back(0);
  const Bytes actionFour = PackedSet({RuleShape{0, 0, 0, 0, 0, 128, 4}});
  Bytes zeroIp = PackedSet({RuleShape{0, 1, 0, 0, 0, 128}});
  zeroIp[packed_image::kSetHeader + packed_image::kRuleHeader] = 0;
  Bytes uncounted = PackedSet({RuleShape{}, RuleShape{}});
  // the reader would take only the first rule
  uncounted[packed_image::kSetHeader + packed_image::at::kRemaining] = 1;
  const size_t rule = packed_image::kSetHeader;
  Bytes directionZero = good;
  directionZero[rule + packed_image::at::kDirection] = 0;
  Bytes directionFour = good;
  directionFour[rule + packed_image::at::kDirection] = 4;
  const Bytes ips129 = PackedSet({RuleShape{0, 129, 0, 0, 0, 128}});
  // IP range 5-4: low above high
  Bytes ipsReversed = PackedSet({RuleShape{0, 1, 0, 0, 0, 128}});
  ipsReversed[rule + packed_image::kRuleHeader] = 5;
  ipsReversed[rule + packed_image::kRuleHeader + 4] = 4;
  // Ports: neither side has one (65536 is "no port"), or a side out of order.
  const Bytes noPortAtAll = SetWithPorts(65536, 80, 443, 65536);
  const Bytes portsReversed = SetWithPorts(2048, 1024, 65536, 65536);
  struct Case {
    const char* name;
    const void* packed;
    uint32_t size;
    const char16_t* module;
  };
  const Case cases[] = {
      {"null with a size", nullptr, 16, u"fw.module"},
      {"bytes without a size", good.data(), 0, u"fw.module"},
      {"15 bytes", good.data(), 15, u"fw.module"},
      {"one byte short", good.data(), static_cast<uint32_t>(good.size() - 1), u"fw.module"},
      {"one byte more", longer.data(), static_cast<uint32_t>(longer.size()), u"fw.module"},
      {"no module", good.data(), static_cast<uint32_t>(good.size()), nullptr},
      {"rule with Action 4", actionFour.data(), static_cast<uint32_t>(actionFour.size()),
       u"fw.module"},
      {"IP range from 0", zeroIp.data(), static_cast<uint32_t>(zeroIp.size()), u"fw.module"},
      {"rules remaining short", uncounted.data(), static_cast<uint32_t>(uncounted.size()),
       u"fw.module"},
      {"Direction 0", directionZero.data(), static_cast<uint32_t>(directionZero.size()),
       u"fw.module"},
      {"Direction 4", directionFour.data(), static_cast<uint32_t>(directionFour.size()),
       u"fw.module"},
      {"129 IP ranges", ips129.data(), static_cast<uint32_t>(ips129.size()), u"fw.module"},
      {"IP range 5-4", ipsReversed.data(), static_cast<uint32_t>(ipsReversed.size()), u"fw.module"},
      {"no port on either side", noPortAtAll.data(), static_cast<uint32_t>(noPortAtAll.size()),
       u"fw.module"},
      {"local ports 2048-1024", portsReversed.data(), static_cast<uint32_t>(portsReversed.size()),
       u"fw.module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(driver.SetFilterRules(c.packed, c.size, c.module), vyk::kE_INVALIDARG);
  }
  EXPECT_EQ(GetRules(driver, u"fw.module").count, good.size());
}

// The edges of what a driver takes, each built at the layout's offsets.
TEST(SimulatedDriver, SetsAtTheEdgesOfWhatADriverTakesAreKept) {
  const size_t rule = packed_image::kSetHeader;
  Bytes overcounted = PackedSet({RuleShape{}, RuleShape{}});
  overcounted[rule + packed_image::at::kRemaining] = 9;  // a reader stops at the set's end
  Bytes directionThree = PackedSet({RuleShape{0, 0, 0, 0, 0, 128, 32}});
  directionThree[rule + packed_image::at::kDirection] = 3;
  struct Case {
    const char* name;
    Bytes packed;
  };
  const Case cases[] = {
      {"no rules", PackedSet({})},
      {"Action 2", PackedSet({RuleShape{0, 0, 0, 0, 0, 128, 2}})},
      {"Action 32, Direction 3", directionThree},
      {"128 IP ranges", PackedSet({RuleShape{0, 128, 0, 0, 0, 128}})},
      {"128 entries in every list", PackedSet({RuleShape{128, 128, 0, 128, 128, 128}})},
      {"rules remaining beyond the set", overcounted},
      // An open upper bound closes the local side; the remote side remains.
      {"local side closed by an open bound", SetWithPorts(1024, 65536, 80, 443)},
      {"bounds beyond 65536", SetWithPorts(70000, 70000, 65536, 65536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDriver driver;
    EXPECT_EQ(driver.SetFilterRules(c.packed.data(), static_cast<uint32_t>(c.packed.size()),
                                    u"fw.module"),
              vyk::kS_OK);
    EXPECT_EQ(GetRules(driver, u"fw.module").count, c.packed.size());
  }
}

// An adjustment works on the module chosen by SelectModule, on the cache of the given rule type,
// and leaves the stored set alone. Flags 0 replaces, 1 appends, 2 clears and 3 is refused.
TEST(SimulatedDriver, AdjustmentsChangeTheCacheOfTheSelectedModuleAndRuleType) {
  SimulatedDriver driver;
  const Bytes one = PackedSet({RuleShape{}});
  const Bytes two = PackedSet({RuleShape{}, RuleShape{}});
  const auto size = [](const Bytes& b) { return static_cast<uint32_t>(b.size()); };

  // Nothing has been selected yet, so even a sound set is refused, with E_FAIL.
  EXPECT_EQ(driver.AdjustFilterRules(one.data(), size(one), 1, 0), vyk::kE_FAIL);  // no module
  ASSERT_EQ(driver.SelectModule(u"fw.module"), vyk::kS_OK);
  struct Step {
    const char* name;
    const Bytes* set;
    uint32_t ruleType;
    uint32_t flags;
    vyk::HResult result;
    // Rules cached under type 1 after the step, whichever type the step itself changed.
    size_t cachedOfType1;
  };
  // The count of type 1 goes 2, then 3 by appending, stays 3 while type 2 changes, falls to 1 by
  // replacing, stays 1 on the refused flags and ends at 0. Clearing ignores the rule that is
  // passed along.
  const Step steps[] = {
      {"replace", &two, 1, 0, vyk::kS_OK, 2},
      {"append", &one, 1, 1, vyk::kS_OK, 3},
      {"other type", &one, 2, 0, vyk::kS_OK, 3},
      {"replace again", &one, 1, 0, vyk::kS_OK, 1},
      {"unknown flags", &two, 1, 3, vyk::kE_INVALIDARG, 1},
      {"clear", &one, 1, 2, vyk::kS_OK, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(
        driver.AdjustFilterRules(step.set->data(), size(*step.set), step.ruleType, step.flags),
        step.result);
    const ReadBack cached = GetCached(driver, u"fw.module", 1);
    EXPECT_EQ(cached.result, vyk::kS_OK);
    EXPECT_EQ(RuleCount(cached.bytes), step.cachedOfType1);
  }
  // Clearing type 1 did not touch type 2.
  EXPECT_EQ(RuleCount(GetCached(driver, u"fw.module", 2).bytes), 1u);
  EXPECT_EQ(GetCached(driver, u"arp.module", 2).bytes, PackedSet({}));
  // The cache is apart from the module's stored set.
  EXPECT_EQ(GetRules(driver, u"fw.module").bytes, PackedSet({}));
  // A malformed set leaves the cache as it was.
  EXPECT_EQ(driver.AdjustFilterRules(one.data(), size(one) - 1, 2, 0), vyk::kE_INVALIDARG);
  EXPECT_EQ(RuleCount(GetCached(driver, u"fw.module", 2).bytes), 1u);
}

// The selection belongs to the thread. Were it shared by the driver, both threads would adjust the
// module selected last, and all four rules would land there.
TEST(SimulatedDriver, EachThreadAdjustsTheModuleItSelected) {
  SimulatedDriver driver;
  // The wait stretches each adjustment, so that the two threads overlap.
  driver.DelayOperation("AdjustFilterRules", 20);
  const Bytes one = PackedSet({RuleShape{}});
  // Counts the threads that have selected. Without waiting for both, one could finish before the
  // other selects, and a shared selection would go unnoticed.
  std::atomic<int> selected{0};
  auto request = [&](const char16_t* module, int rules) {
    driver.SelectModule(module);
    ++selected;
    while (selected < 2) std::this_thread::yield();  // both selected before either adjusts
    for (int i = 0; i < rules; ++i)
      driver.AdjustFilterRules(one.data(), static_cast<uint32_t>(one.size()), 7, 1);
  };
  std::thread fw(request, u"fw.module", 1);
  std::thread ips(request, u"ips.module", 3);
  fw.join();
  ips.join();
  // One and three appended rules, so the counts tell which thread's work reached which module.
  EXPECT_EQ(RuleCount(GetCached(driver, u"fw.module", 7).bytes), 1u);
  EXPECT_EQ(RuleCount(GetCached(driver, u"ips.module", 7).bytes), 3u);
}

TEST(SimulatedDriver, FailuresAnswerTheChosenResultAndChangeNothing) {
  SimulatedDriver driver;
  // An unknown operation name is refused, so a misspelt one does not pass as a failure that was
  // set up.
  EXPECT_FALSE(driver.FailOperation("NoSuchOperation", vyk::kE_FAIL));
  // With a count of 2 the next two calls fail and the third works again.
  ASSERT_TRUE(driver.FailOperation("Install", kE_ACCESSDENIED, 2));
  EXPECT_EQ(driver.Install(), kE_ACCESSDENIED);
  EXPECT_EQ(driver.Install(), kE_ACCESSDENIED);
  EXPECT_EQ(QueryStatus(driver).value, 0);
  EXPECT_EQ(driver.Install(), vyk::kS_OK);
  // Calls that were made to fail are counted as well.
  EXPECT_EQ(driver.CallCount("Install"), 3u);

  // Without a count the failure lasts until it is taken back, which setting S_OK does further
  // down.
  ASSERT_TRUE(driver.FailOperation("GetSuper", vyk::kE_FAIL));
  // Nines, to show that a failing call leaves the caller's structure alone, while the later good
  // call overwrites it with the zeros of a new driver.
  SuperAddressSet untouched = {9, 9, 9, 9, 9, 9, 9};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(driver.GetSuper(&untouched), vyk::kE_FAIL);
  EXPECT_EQ(untouched.uSuperIP, 9u);
  driver.FailOperation("GetSuper", vyk::kS_OK);
  EXPECT_EQ(driver.GetSuper(&untouched), vyk::kS_OK);
  EXPECT_EQ(untouched.uSuperIP, 0u);
}

TEST(SimulatedDriver, ReadingControlsLieAboutCountAndBytes) {
  SimulatedDriver driver;
  const Bytes stored = PackedSet({RuleShape{}});
  driver.SetFilterRules(stored.data(), static_cast<uint32_t>(stored.size()), u"fw.module");
  // GetSuper reports no count, so there is nothing to falsify and the control is refused.
  EXPECT_FALSE(driver.SetReportedCount("GetSuper", 1));

  // One more than the size of the read buffer, and still with S_OK: the answer a caller has to
  // notice by itself.
  ASSERT_TRUE(driver.SetReportedCount("GetFilterRules", kRuleReadBufferSize + 1));
  Bytes buffer(stored.size());
  uint32_t count = 0;
  EXPECT_EQ(driver.GetFilterRules(buffer.data(), static_cast<uint32_t>(buffer.size()), &count,
                                  u"fw.module"),
            vyk::kS_OK);
  EXPECT_EQ(count, kRuleReadBufferSize + 1);
  // Only the count is false; the bytes are those of the stored set, whose single rule says 1
  // remaining.
  EXPECT_EQ(buffer[16 + 16], 1);

  const Bytes chosen = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x88};
  // An empty optional takes a false count back, so the size of the bytes is reported.
  ASSERT_TRUE(driver.SetReportedCount("GetCachedFilterRules", std::nullopt));
  ASSERT_TRUE(driver.SetReturnedBytes("GetCachedFilterRules", chosen));
  // One byte less than the chosen bytes. They are cut to fit and the count gives their full size,
  // but the result is S_OK, not the E_INSUFFICIENT_BUFFER of an ordinary read.
  Bytes small(17, 0);
  EXPECT_EQ(driver.GetCachedFilterRules(small.data(), 17, &count, u"fw.module", 0), vyk::kS_OK);
  EXPECT_EQ(count, chosen.size());
  EXPECT_EQ(small, Bytes(chosen.begin(), chosen.begin() + 17));

  // No bytes at all: a count of 0, as a driver with nothing to say might answer.
  ASSERT_TRUE(driver.SetReturnedBytes("GetFilterRules", Bytes{}));
  ASSERT_TRUE(driver.SetReportedCount("GetFilterRules", std::nullopt));
  // Set to 99 so that the 0 below must have been written by the call.
  count = 99;
  EXPECT_EQ(driver.GetFilterRules(small.data(), 17, &count, u"fw.module"), vyk::kS_OK);
  EXPECT_EQ(count, 0u);

  // Drops the stored sets and the controls together: both reads give the empty set again instead
  // of the chosen bytes.
  driver.Reset();
  EXPECT_EQ(GetRules(driver, u"fw.module").bytes, PackedSet({}));
  EXPECT_EQ(GetCached(driver, u"fw.module", 0).bytes, PackedSet({}));
}

TEST(SimulatedDriver, DelayIsWaitedOutWithoutBlockingOtherOperations) {
  SimulatedDriver driver;
  ASSERT_TRUE(driver.DelayOperation("Update", 200));
  // Taken before the thread starts, so the time measured after the join cannot come out shorter
  // than the delay.
  const auto start = std::chrono::steady_clock::now();
  std::thread slow([&] { driver.Update(); });
  // Gives the thread time to enter Update and begin its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(driver.Install(), vyk::kS_OK);  // not held up by the waiting Update
  // True if Update had been called and its 200 ms could not yet have passed when Install was done.
  // The call is counted as it begins, not when it ends.
  const bool installedDuringDelay =
      driver.CallCount("Update") == 1 &&
      std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200);
  slow.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // On a loaded machine the Install may come late; then it proves nothing.
  if (installedDuringDelay) {
    uint64_t version = 0;
    driver.GetVersion(&version);
    // Update found the driver installed, though it was called before the Install. It therefore
    // looks at the state after its delay; before it, a driver not yet installed would have made it
    // fail and left the version as it was.
    EXPECT_EQ(version, kInstalledVersion + 0x10000);
  }
}

// Gives each test a folder of its own for the state file and deletes it with its content
// afterwards.
class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the clock keep runs apart, so that one does not load the file another
    // left or is still writing.
    directory_ = std::filesystem::temp_directory_path() /
                 (std::string("vyk_simdriver_") + info->name() + "_" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path FilePath() const { return directory_ / "VykNfDrvCtrlIO.state"; }
  std::u16string Path() const { return FilePath().u16string(); }

  // Replaces the whole file, so nothing of a longer earlier content is left behind the new bytes.
  void WriteFile(const Bytes& bytes) const {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as no bytes.
  Bytes ReadFile() const {
    std::ifstream in(FilePath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path directory_;
};

// The first driver is gone before the second is made, so the second can know its state only from
// the file.
TEST_F(StateFile, EverythingSurvivesARestart) {
  const Bytes rules = PackedSet({RuleShape{2, 0, 0, 0, 1, 128, 32}});
  const SuperAddressSet super = {1, 2, 3, 4, 5, 6, 7};
  {
    SimulatedDriver first(Path());
    // No file exists yet; a first start is not reported as a problem.
    EXPECT_EQ(first.LoadReport(), "");
    first.Install();
    first.Update();
    first.EnableBw(1);
    first.SetDebugLevel(-3);
    first.SetSuper(&super);
    first.SetFilterRules(rules.data(), static_cast<uint32_t>(rules.size()), u"edr.module");
    // Needed before AdjustFilterRules, which fails while the thread has selected no module.
    first.SelectModule(u"edr.module");
    first.AdjustFilterRules(rules.data(), static_cast<uint32_t>(rules.size()), 4, 0);
  }
  SimulatedDriver second(Path());
  EXPECT_EQ(second.LoadReport(), "");
  const DriverState state = second.Snapshot();
  EXPECT_TRUE(state.installed);
  EXPECT_EQ(state.version, kInstalledVersion + 0x10000);
  EXPECT_EQ(state.bwSwitch, 1);
  EXPECT_EQ(state.debugLevel, -3);
  EXPECT_EQ(std::memcmp(&state.super, &super, sizeof(super)), 0);
  EXPECT_EQ(GetRules(second, u"edr.module").count, rules.size());
  // The cache is saved too, under its module and rule type.
  EXPECT_EQ(RuleCount(GetCached(second, u"edr.module", 4).bytes), 1u);
  // Written through a temporary that is renamed over the file.
  EXPECT_FALSE(std::filesystem::exists(directory_ / "VykNfDrvCtrlIO.state.tmp"));
}

TEST_F(StateFile, DamagedFilesStartFreshAndAreReported) {
  {
    SimulatedDriver writer(Path());
    writer.Install();
  }
  const Bytes good = ReadFile();
  // Makes sure that the byte changed at index 10 exists and that cutting one off leaves something.
  ASSERT_GT(good.size(), 16u);
  Bytes flipped = good;
  flipped[10] ^= 1;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"garbage", Bytes(100, 0x5A)},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"one byte changed", flipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew in each round, since the round before ended with a sound file.
    WriteFile(c.bytes);
    SimulatedDriver driver(Path());
    EXPECT_NE(driver.LoadReport().find("starting fresh"), std::string::npos);
    // Nothing is taken over from a damaged file, not even the part before the damage: the driver
    // counts as not installed.
    EXPECT_EQ(QueryStatus(driver).value, 0);
    // The next change writes a sound file again.
    driver.Install();
    // The driver that wrote is still alive here, so the state must be in the file once Install
    // returns, not only when the driver is destroyed.
    SimulatedDriver reloaded(Path());
    EXPECT_EQ(reloaded.LoadReport(), "");
    EXPECT_EQ(QueryStatus(reloaded).value, 1);
  }
}

}  // namespace
}  // namespace simdriver
