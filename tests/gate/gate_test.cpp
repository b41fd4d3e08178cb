/*
 * Checks the gate that decides from the Windows version, the CurrentBuild and UBR registry values
 * and entbw.dat whether an installation may go on. Each test fills a fresh FakeOsFacts, hands it
 * to the function under test and compares the result, and in places also what the fake recorded:
 * keys opened and closed, profile files read, buffer sizes. One table of cases runs twice, once
 * through CheckOsCompatibility and once with deciding and logging taken apart; the later tests
 * take the steps below it one at a time. The message log is shared by the whole process, so a test
 * has to clear it before the call whose messages it reads.
 */
#include <gtest/gtest.h>

#include "driver/os_compatibility.h"
#include "tests/gate/fake_os_facts.h"
#include "tests/support/fake_base_library.h"

namespace gate_test {
namespace {

using Profile = std::map<std::u16string, std::u16string>;
using std::nullopt;

// Entries that never match, then the running build last, past the first
// 511 characters of the value.
std::u16string LongBlackListEndingWith(const std::u16string& last) {
  std::u16string value;
  // An entry such as "10000.1|" is 8 characters long, since i % 9 keeps the last digit between 1
  // and 9. After 75 rounds the value holds exactly 600 characters, so `last` starts at index 600.
  for (int i = 0; value.size() < 600; ++i)
    value += u"10000." + std::u16string(1, u'1' + i % 9) + u"|";
  return value + last;
}

// One row of the gate table. A nullopt registry field leaves that value out of the fake registry,
// and a nullopt profile stands for a missing entbw.dat, which is a different case from an empty
// Profile.
struct GateCase {
  const char* name;
  uint32_t major;
  std::optional<RegistryValue> currentBuild;
  std::optional<RegistryValue> ubr;
  std::optional<Profile> profile;
  bool allowed;
  const char* lastMessage;
};

const RegistryValue kBuild = Text(u"22631");
const RegistryValue kUbr = Dword(2861);
// Refuses on two grounds at once: build 22631 is above the limit of 1, and the key "22631.2861" is
// listed. A row that uses it and still expects true therefore shows that the gate answered before
// the configuration counted. These constants must stay above kGateCases, which copies them while
// the file's globals are initialised in order.
const Profile kRefusing = {{u"MaxSupportBuild", u"1"}, {u"BlackList", u"22631.2861"}};

// The rows fix the order of the checks: major version, registry values, black list, then limit. A
// build equal to the limit passes, 22631 against 22630 does not, and 0 means no limit. Black list
// entries must equal the whole "build.UBR" key, so a space or an extra digit prevents a hit. The
// UBR is printed as a signed number, so 0xFFFFFFFF gives the key "22631.-1". Registry values that
// are missing or of the wrong type let the installation go on, even with kRefusing.
const GateCase kGateCases[] = {
    {"major 10 passes at once", 10, kBuild, kUbr, kRefusing, true,
     "osver:10.0, is win10 or previous os, return"},
    {"major below 10 passes at once", 6, kBuild, kUbr, kRefusing, true,
     "osver:6.0, is win10 or previous os, return"},
    {"no entbw.dat", 11, kBuild, kUbr, nullopt, true, "MaxSupportBuild satisfied"},
    {"empty entbw.dat", 11, kBuild, kUbr, Profile{}, true, "MaxSupportBuild satisfied"},
    {"MaxSupportBuild equal to the build", 11, kBuild, kUbr,
     Profile{{u"MaxSupportBuild", u"22631"}}, true, "MaxSupportBuild satisfied"},
    {"MaxSupportBuild one below the build", 11, kBuild, kUbr,
     Profile{{u"MaxSupportBuild", u"22630"}}, false, "MaxSupportBuild not satisfied"},
    {"MaxSupportBuild 0 is no limit", 11, kBuild, kUbr, Profile{{u"MaxSupportBuild", u"0"}}, true,
     "MaxSupportBuild satisfied"},
    {"black list hit", 11, kBuild, kUbr, Profile{{u"BlackList", u"22631.2861"}}, false,
     "BlackList hit"},
    {"black list hit after other entries", 11, kBuild, kUbr,
     Profile{{u"BlackList", u"22000.1|22631.2860|22631.2861|"}}, false, "BlackList hit"},
    {"black list hit after empty entries", 11, kBuild, kUbr,
     Profile{{u"BlackList", u"||22631.2861"}}, false, "BlackList hit"},
    {"black list entry with a leading space", 11, kBuild, kUbr,
     Profile{{u"BlackList", u" 22631.2861"}}, true, "MaxSupportBuild satisfied"},
    {"black list entry with a trailing space", 11, kBuild, kUbr,
     Profile{{u"BlackList", u"22631.2861 "}}, true, "MaxSupportBuild satisfied"},
    {"black list entry without the UBR", 11, kBuild, kUbr, Profile{{u"BlackList", u"22631"}}, true,
     "MaxSupportBuild satisfied"},
    {"black list entry with another UBR", 11, kBuild, kUbr,
     Profile{{u"BlackList", u"22631.28610|22631.286"}}, true, "MaxSupportBuild satisfied"},
    {"black list checked before the limit", 11, kBuild, kUbr,
     Profile{{u"MaxSupportBuild", u"30000"}, {u"BlackList", u"22631.2861"}}, false,
     "BlackList hit"},
    {"black list longer than 511 characters, last entry hit", 11, kBuild, kUbr,
     Profile{{u"BlackList", LongBlackListEndingWith(u"22631.2861")}}, false, "BlackList hit"},
    {"black list longer than 511 characters, no hit", 11, kBuild, kUbr,
     Profile{{u"BlackList", LongBlackListEndingWith(u"22631.2862")}}, true,
     "MaxSupportBuild satisfied"},
    {"UBR above 2^31 keyed as a signed number", 11, kBuild, Dword(0xFFFFFFFFu),
     Profile{{u"BlackList", u"22631.-1"}}, false, "BlackList hit"},
    {"UBR stored as text", 11, kBuild, Text(u"2861"), kRefusing, true,
     "QueryWin10VerInfo failed, return"},
    {"UBR stored as a binary DWORD", 11, kBuild, Dword(2861, 3), kRefusing, true,
     "QueryWin10VerInfo failed, return"},
    {"UBR missing", 11, kBuild, nullopt, kRefusing, true, "QueryWin10VerInfo failed, return"},
    {"UBR 0", 11, kBuild, Dword(0), kRefusing, true, "QueryWin10VerInfo failed, return"},
    {"CurrentBuild missing", 11, nullopt, kUbr, kRefusing, true,
     "QueryWin10VerInfo failed, return"},
    {"CurrentBuild not beginning with a digit", 11, Text(u"build22631"), kUbr, kRefusing, true,
     "QueryWin10VerInfo failed, return"},
    {"CurrentBuild stored as a DWORD", 11, Dword(22631), kUbr, kRefusing, true,
     "QueryWin10VerInfo failed, return"},
    {"CurrentBuild as an expandable string", 11, Text(u"22631", kRegExpandSz), kUbr, kRefusing,
     false, "BlackList hit"},
    {"CurrentBuild with leading white space", 11, Text(u" 22631"), kUbr,
     Profile{{u"MaxSupportBuild", u"22630"}}, false, "MaxSupportBuild not satisfied"},
};

class GateCaseTest : public ::testing::TestWithParam<GateCase> {};

// Both parameterised tests build their facts here, so they judge the same input. The minor version
// is fixed at 0, which the expected texts "osver:10.0" and "osver:6.0" depend on.
FakeOsFacts FactsOf(const GateCase& row) {
  FakeOsFacts facts;
  facts.versionEx = FakeOsFacts::Version(row.major, 0);
  if (row.currentBuild) facts.registry[u"CurrentBuild"] = *row.currentBuild;
  if (row.ubr) facts.registry[u"UBR"] = *row.ubr;
  facts.profile = row.profile;
  return facts;
}

TEST_P(GateCaseTest, Decides) {
  const GateCase& row = GetParam();
  FakeOsFacts facts = FactsOf(row);

  test_support::ClearLoggedMessages();
  EXPECT_EQ(CheckOsCompatibility(facts), row.allowed);
  auto messages = test_support::LoggedMessages();
  // Stops the test here when nothing was logged, because back() on an empty vector is undefined.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, row.lastMessage);
  EXPECT_EQ(messages.back().level, 25);

  // Holds for the rows with failed registry reads too: a key that was opened must be closed on
  // every way out.
  EXPECT_EQ(facts.keysOpened, facts.keysClosed);
  // Up to major version 10 the answer may depend on neither the registry nor the profile, so
  // neither may be touched.
  if (row.major <= 10) {
    EXPECT_EQ(facts.keysOpened, 0);
    EXPECT_TRUE(facts.profileFiles.empty());
  }
  // The list may be empty, as the gate can stop before it reads the profile; the loop then checks
  // nothing.
  for (const auto& file : facts.profileFiles) EXPECT_EQ(file, u"C:\\svc\\entbw.dat");
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. "UBR 0" becomes "UBR_0", so two row names that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Gate, GateCaseTest, ::testing::ValuesIn(kGateCases), [](const auto& info) {
  std::string name;
  // The cast is needed because isalnum is undefined for a negative char.
  for (const char* c = info.param.name; *c; ++c)
    name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// The decision of every case, taken apart from its message: it agrees with
// the answer, deciding logs no decision, and the decision's message is the
// one that the gate logs last.
TEST_P(GateCaseTest, DecisionCarriesTheAnswerAndItsMessage) {
  const GateCase& row = GetParam();
  FakeOsFacts facts = FactsOf(row);

  test_support::ClearLoggedMessages();
  const GateDecision decision = DecideOsCompatibility(facts);
  EXPECT_EQ(decision.allowed, row.allowed);
  // Messages from the registry queries may appear at this point, but not the one that announces
  // the decision.
  for (const auto& message : test_support::LoggedMessages())
    EXPECT_NE(message.text, row.lastMessage);
  // Drops what the queries logged, so that the count of one below covers LogGateDecision alone.
  test_support::ClearLoggedMessages();
  LogGateDecision(decision);
  const auto messages = test_support::LoggedMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, row.lastMessage);
  EXPECT_EQ(messages[0].level, 25);
}

// Looks at the fields of the decision itself. In the third case "1.1||22631.2861|22631.2861"
// splits into four entries, the second of them empty; the first match has the zero-based index 2,
// which shows that empty entries count and that the earlier of two equal entries is reported.
TEST(Gate, DecisionNamesTheFactAndTheEntry) {
  const struct {
    const char* name;
    uint32_t major;
    std::optional<RegistryValue> ubr;
    Profile profile;
    GateFact fact;
    // Compared only for kBlackListed; the 0 in the other rows is a filler.
    size_t entry;
  } cases[] = {
      {"version", 10, kUbr, kRefusing, GateFact::kVersionAtMost10, 0},
      {"no UBR", 11, nullopt, kRefusing, GateFact::kBuildUnreadable, 0},
      {"third entry", 11, kUbr, Profile{{u"BlackList", u"1.1||22631.2861|22631.2861"}},
       GateFact::kBlackListed, 2},
      {"above the limit", 11, kUbr, Profile{{u"MaxSupportBuild", u"22630"}},
       GateFact::kAboveMaxSupportBuild, 0},
      {"within the limit", 11, kUbr, Profile{{u"MaxSupportBuild", u"22631"}},
       GateFact::kWithinMaxSupportBuild, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOsFacts facts;
    // A minor version of 4 cannot be mistaken for a field left at zero.
    facts.versionEx = FakeOsFacts::Version(c.major, 4);
    facts.registry[u"CurrentBuild"] = kBuild;
    if (c.ubr) facts.registry[u"UBR"] = *c.ubr;
    facts.profile = c.profile;
    const GateDecision decision = DecideOsCompatibility(facts);
    EXPECT_EQ(decision.fact, c.fact);
    EXPECT_EQ(decision.majorVersion, c.major);
    EXPECT_EQ(decision.minorVersion, 4u);
    // The build counts as read only when the version check did not already settle the answer and
    // the UBR exists; CurrentBuild is present in each of these cases.
    EXPECT_EQ(decision.BuildRead(), c.major > 10 && c.ubr.has_value());
    if (!decision.BuildRead()) {
      EXPECT_TRUE(decision.configFile.empty());
      continue;
    }
    EXPECT_EQ(decision.buildKey, u"22631.2861");
    EXPECT_EQ(decision.configFile, u"C:\\svc\\entbw.dat");
    if (c.fact == GateFact::kBlackListed) {
      EXPECT_EQ(decision.blackListEntry, c.entry);
      EXPECT_EQ(decision.blackList.size(), 4u);
    }
  }
}

// A registry key that cannot be opened must not block an installation. The profile would refuse
// this build, so the true answer and the empty file list together show that it was never
// consulted.
TEST(Gate, RegistryUnreadableLetsInstallationGoOn) {
  FakeOsFacts facts;
  facts.openError = 5;  // ERROR_ACCESS_DENIED
  facts.profile = kRefusing;
  test_support::ClearLoggedMessages();
  EXPECT_TRUE(CheckOsCompatibility(facts));
  EXPECT_TRUE(facts.profileFiles.empty());
  EXPECT_TRUE(test_support::ContainsMessage("Open reg failed 5"));
}

struct RegistryMessageCase {
  std::optional<RegistryValue> currentBuild;
  std::optional<RegistryValue> ubr;
  const char* message;
};

// Each query must log exactly one message, whether it fails or not. The codes are Win32 errors: 2
// for a missing value, 13 for a wrong type, 234 for data larger than the buffer. With its NUL,
// u"7" takes 4 bytes and fits a DWORD, so its type is what fails; u"2861" takes 10 bytes and fails
// on size. A CurrentBuild that is no number is still logged as it was read.
TEST(Gate, RegistryReadsAreLoggedWithTheirCodes) {
  const RegistryMessageCase cases[] = {
      {nullopt, kUbr, "query CurrentBuild failed 2"},
      {Dword(22631), kUbr, "query CurrentBuild failed 13"},
      {kBuild, nullopt, "query UBR failed 2"},
      {kBuild, Text(u"7"), "query UBR failed 13"},
      {kBuild, Text(u"2861"), "query UBR failed 234"},
      {Text(u"build22631"), kUbr, "Win10VerInfo:CurrentBuild build22631, UBR 2861"},
      {kBuild, kUbr, "Win10VerInfo:CurrentBuild 22631, UBR 2861"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.message);
    FakeOsFacts facts;
    if (row.currentBuild) facts.registry[u"CurrentBuild"] = *row.currentBuild;
    if (row.ubr) facts.registry[u"UBR"] = *row.ubr;
    test_support::ClearLoggedMessages();
    int32_t buildNumber = 0;
    uint32_t ubr = 0;
    QueryWin10VerInfo(facts, &buildNumber, &ubr);
    auto messages = test_support::LoggedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, row.message);
    EXPECT_EQ(messages[0].level, 25);
  }
}

// buildNumber is compared only when `read` is true.
struct BuildInfoCase {
  const char* name;
  RegistryValue currentBuild;
  bool read;
  int32_t buildNumber;
};

// Cuts the final UTF-16 unit, two bytes, which is the NUL that Text puts at the end.
RegistryValue WithoutTerminator(const std::u16string& text) {
  RegistryValue value = Text(text);
  value.data.resize(value.data.size() - 2);
  return value;
}

// Adds a single byte after the NUL, so "22631" takes 13 bytes, which is no whole number of UTF-16
// units.
RegistryValue WithOddLength(const std::u16string& text) {
  RegistryValue value = Text(text);
  value.data.push_back(0);
  return value;
}

// The number is read from the front: white space is skipped, reading stops at the first character
// that is no digit, and a value too large is held at INT32_MAX. The buffer takes 128 UTF-16 units
// including the NUL: 5 digits and 122 spaces make 127 and fit, one more space does not.
TEST(Gate, QueryWin10VerInfoReadsCurrentBuild) {
  const BuildInfoCase cases[] = {
      {"plain", Text(u"22631"), true, 22631},
      {"digits then text", Text(u"22631.1000"), true, 22631},
      {"leading white space", Text(u"\t 22631"), true, 22631},
      {"negative", Text(u"-3"), true, -3},
      {"too large for 32 bits", Text(u"99999999999"), true, INT32_MAX},
      {"not a number", Text(u"x1"), false, 0},
      {"empty", Text(u""), false, 0},
      {"no data at all", RegistryValue{kRegSz, {}}, false, 0},
      {"no terminating NUL", WithoutTerminator(u"22631"), false, 0},
      {"odd byte length", WithOddLength(u"22631"), false, 0},
      {"a multi-string", Text(u"22631", 7), false, 0},
      {"127 characters fill the buffer", Text(u"22631" + std::u16string(122, u' ')), true, 22631},
      {"128 characters do not fit", Text(u"22631" + std::u16string(123, u' ')), false, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FakeOsFacts facts;
    facts.registry[u"CurrentBuild"] = row.currentBuild;
    facts.registry[u"UBR"] = Dword(2861);
    int32_t buildNumber = 0;
    uint32_t ubr = 0;
    EXPECT_EQ(QueryWin10VerInfo(facts, &buildNumber, &ubr), row.read);
    if (row.read) {
      EXPECT_EQ(buildNumber, row.buildNumber);
      EXPECT_EQ(ubr, 2861u);
    }
    // Checked for failed reads as well, so an early return that leaves the key open is noticed.
    EXPECT_EQ(facts.keysOpened, 1);
    EXPECT_EQ(facts.keysClosed, 1);
  }
}

// A '|' ends an entry, and text after the last one is an entry only if it is not empty. So "a|b|"
// gives two entries, "||" gives two empty ones and "" gives none. Spaces are kept.
TEST(Gate, SplitBlackListKeepsEveryEntryButATrailingOne) {
  const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a|b", {u"a", u"b"}},
      {u"a|b|", {u"a", u"b"}},
      {u"a||b", {u"a", u"", u"b"}},
      {u"|a", {u"", u"a"}},
      {u"|", {u""}},
      {u"||", {u"", u""}},
      {u" a | b", {u" a ", u" b"}},
  };
  for (const auto& [value, entries] : cases) EXPECT_EQ(SplitBlackList(value), entries);
}

TEST(Gate, GetStringDynamicReadsValuesOfAnyLengthWhole) {
  // The lengths lie around 512 and 1024, where a buffer is just filled or just too small. The
  // Windows profile call reports size - 1 for a truncated value, so 511 characters in a buffer of
  // 512 look the same as a cut value and need another read.
  for (size_t length : {0, 1, 509, 510, 511, 512, 1022, 1023, 1024, 70000}) {
    SCOPED_TRACE(length);
    std::u16string text(length, u'7');
    // Marks the end of the value; the length check is needed because back() on an empty string is
    // undefined.
    if (length) text.back() = u'|';
    FakeOsFacts facts;
    facts.profile = Profile{{u"BlackList", text}};
    std::u16string value;
    EXPECT_TRUE(GetStringDynamic(facts, u"OsCompatibility", u"BlackList", u"C:\\e.dat", &value));
    EXPECT_EQ(value, text);
    EXPECT_EQ(facts.profileBufferSizes.front(), 512u);
  }
}

TEST(Gate, QueryOsCompConfigReadsTheFileBesideTheModule) {
  FakeOsFacts facts;
  facts.modulePath = u"D:\\Program Files\\Client\\bin\\VykNfDrvCtrlSvc.dll";
  facts.profile = Profile{{u"MaxSupportBuild", u"26100"}, {u"BlackList", u"1.2|3.4|"}};
  // The 7 here and the "stale" entry below must both be gone afterwards: results replace what the
  // caller passed in and are not added to it.
  uint32_t maxSupportBuild = 7;
  std::vector<std::u16string> blackList = {u"stale"};
  EXPECT_TRUE(QueryOsCompConfig(facts, &maxSupportBuild, &blackList));
  EXPECT_EQ(maxSupportBuild, 26100u);
  EXPECT_EQ(blackList, (std::vector<std::u16string>{u"1.2", u"3.4"}));
  ASSERT_FALSE(facts.profileFiles.empty());
  for (const auto& file : facts.profileFiles)
    EXPECT_EQ(file, u"D:\\Program Files\\Client\\bin\\entbw.dat");
}

// Without a module path there is no folder to look in. The query still succeeds and overwrites
// both outputs with 0, which means no limit, and an empty list, so nothing is refused.
TEST(Gate, QueryOsCompConfigWithoutAModulePathReadsNoFile) {
  FakeOsFacts facts;
  facts.modulePath.clear();
  facts.profile = kRefusing;
  uint32_t maxSupportBuild = 7;
  std::vector<std::u16string> blackList = {u"stale"};
  EXPECT_TRUE(QueryOsCompConfig(facts, &maxSupportBuild, &blackList));
  EXPECT_EQ(maxSupportBuild, 0u);
  EXPECT_TRUE(blackList.empty());
  EXPECT_TRUE(facts.profileFiles.empty());
}

// A nullopt versionEx or rtlVersion makes that source fail, and a nullopt currentVersionText means
// there is no registry text. `version` is the packed GetVersion value, with the major number in
// the lowest byte and the minor in the next: 0x0105 is 5.1.
struct VersionCase {
  const char* name;
  std::optional<OsVersionRecord> versionEx;
  std::optional<std::u16string> currentVersionText;
  uint32_t version;
  std::optional<OsVersionRecord> rtlVersion;
  uint32_t major;
  uint32_t minor;
};

// The sources are tried in order: GetVersionExW, the registry text, then GetVersion. If the result
// is 6.2 or higher, RtlGetVersion replaces it when available. So "6.3" becomes 10.0, while
// 0x23F00105 gives 5.1 and the 12.0 on offer is ignored. A text without a dot, "7", gives minor 0.
TEST(Gate, DsGetVersionExFillsTheRecord) {
  const auto v = FakeOsFacts::Version;
  const VersionCase cases[] = {
      {"GetVersionExW below 6.2 is kept", v(6, 1), nullopt, 0, v(12, 0), 6, 1},
      {"from 6.2 RtlGetVersion replaces it", v(6, 2), nullopt, 0, v(11, 0), 11, 0},
      {"without RtlGetVersion GetVersionExW stays", v(6, 2), nullopt, 0, nullopt, 6, 2},
      {"registry text when GetVersionExW fails", nullopt, u"6.1", 0x0105, v(12, 0), 6, 1},
      {"registry text with a two-digit minor", nullopt, u"6.13", 0x0105, nullopt, 6, 13},
      {"registry text then RtlGetVersion", nullopt, u"6.3", 0x0105, v(10, 0), 10, 0},
      {"GetVersion when the text is missing too", nullopt, nullopt, 0x23F00105, v(12, 0), 5, 1},
      {"short registry text", nullopt, u"7", 0, nullopt, 7, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FakeOsFacts facts;
    facts.versionEx = row.versionEx;
    facts.currentVersionText = row.currentVersionText;
    facts.version = row.version;
    facts.rtlVersion = row.rtlVersion;
    OsVersionRecord record = {};
    EXPECT_TRUE(DsGetVersionEx(facts, &record));
    EXPECT_EQ(record.majorVersion, row.major);
    EXPECT_EQ(record.minorVersion, row.minor);
  }
}

}  // namespace
}  // namespace gate_test
