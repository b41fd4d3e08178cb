// Which rules validation keeps, and what it changes in them.
#include <gtest/gtest.h>

#include <functional>

#include "rules/rule_validation.h"
#include "tests/rules/logged_messages.h"

namespace {

// Runs rule sets through ValidateFilterRules and checks the result code, the rules kept, the rules
// moved to the removed list and the log. CheckFilterRule is tested on its own as the step that
// decides without logging, with LogRuleVerdict and RuleVerdictText turning its verdict into a
// message. Cases start from the passing rule built here and change it, so a refusal comes from
// that change alone. The log is shared by the tests, so it has to be cleared before messages are
// counted.
std::unique_ptr<FilterRule> ValidRule() {
  auto rule = std::make_unique<FilterRule>();
  rule->action = 1;
  rule->direction = 1;
  return rule;
}

// One change to a passing rule and the outcome expected. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct ValidationCase {
  const char* name;
  std::function<void(FilterRule*)> change;
  bool accepted;
  // Written without the line break that ends the logged text; the test adds it.
  const char* message = "";  // logged at level 35 when the rule is removed
};

class RuleValidationTest : public ::testing::TestWithParam<ValidationCase> {};

// A second, unchanged rule follows the one under test, so a refusal must take out the bad rule and
// leave its neighbour. An accepted rule must log nothing, a refused one exactly one message.
TEST_P(RuleValidationTest, AcceptsOrRemoves) {
  FilterRuleSet set;
  auto rule = ValidRule();
  GetParam().change(rule.get());
  // Taken before the rule is moved into the set. Comparing it with the entry in removed shows that
  // the very same object was handed over, not a copy.
  const FilterRule* checked = rule.get();
  set.rules.push_back(std::move(rule));
  set.rules.push_back(ValidRule());
  FilterRuleList removed;
  ClearLog();
  const vyk::HResult result = ValidateFilterRules(&set, &removed);
  if (GetParam().accepted) {
    EXPECT_EQ(result, vyk::kS_OK);
    EXPECT_EQ(set.rules.size(), 2u);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(LoggedCount(), 0u);
  } else {
    EXPECT_TRUE(Logged(kErrorLevel, std::string(GetParam().message) + "\n")) << GetParam().message;
    EXPECT_EQ(LoggedCount(), 1u);
    EXPECT_EQ(result, vyk::kS_FALSE);
    // These two sizes are asserted because removed[0] is read next.
    ASSERT_EQ(set.rules.size(), 1u);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].get(), checked);
  }
}

template <class Entry>
std::function<void(FilterRule*)> Entries(RuleList<Entry> FilterRule::*list, size_t count,
                                         Entry entry) {
  return [=](FilterRule* rule) { (rule->*list).assign(count, entry); };
}

// Appends a single range, given in the order local low, local high, remote low, remote high.
std::function<void(FilterRule*)> Ports(PortRange range) {
  return [=](FilterRule* rule) { rule->ports.push_back(range); };
}

// Passes because neither end is zero and the low end is not above the high one.
const IpRange kGoodIps{1, 2};
// A range on the local side only. kNoPort is 65536, one above the highest port, and marks an end
// that is not given.
const PortRange kGoodPorts{80, 80, kNoPort, kNoPort};

INSTANTIATE_TEST_SUITE_P(
    Validation, RuleValidationTest,
    ::testing::Values(
        ValidationCase{"action1", [](FilterRule* r) { r->action = 1; }, true},
        ValidationCase{"action2", [](FilterRule* r) { r->action = 2; }, true},
        ValidationCase{"action32", [](FilterRule* r) { r->action = 32; }, true},
        ValidationCase{"action0", [](FilterRule* r) { r->action = 0; }, false,
                       "invalid action 0 of rule"},
        ValidationCase{"action4", [](FilterRule* r) { r->action = 4; }, false,
                       "invalid action 4 of rule"},
        ValidationCase{"action16", [](FilterRule* r) { r->action = 16; }, false,
                       "invalid action 16 of rule"},
        ValidationCase{"direction2", [](FilterRule* r) { r->direction = 2; }, true},
        ValidationCase{"direction3", [](FilterRule* r) { r->direction = 3; }, true},
        ValidationCase{"direction0", [](FilterRule* r) { r->direction = 0; }, false,
                       "invalid direction 0 of rule"},
        ValidationCase{"direction4", [](FilterRule* r) { r->direction = 4; }, false,
                       "invalid direction 4 of rule"},
        ValidationCase{"macs128", Entries(&FilterRule::macs, 128, MacEntry{}), true},
        ValidationCase{"macs129", Entries(&FilterRule::macs, 129, MacEntry{}), false,
                       "invalid mac count 129(>128) of rule"},
        ValidationCase{"ips128", Entries(&FilterRule::ips, 128, kGoodIps), true},
        ValidationCase{"ips129", Entries(&FilterRule::ips, 129, kGoodIps), false,
                       "invalid ip count 129(>128) of rule"},
        ValidationCase{"ports128", Entries(&FilterRule::ports, 128, kGoodPorts), true},
        ValidationCase{"ports129", Entries(&FilterRule::ports, 129, kGoodPorts), false,
                       "invalid port count 129(>128) of rule"},
        ValidationCase{"payloads128", Entries(&FilterRule::payloads, 128, PayloadEntry{}), true},
        ValidationCase{"payloads129", Entries(&FilterRule::payloads, 129, PayloadEntry{}), false,
                       "invalid payload count 129(>128) of rule"},
        ValidationCase{"domains128", Entries(&FilterRule::domains, 128, DomainName(u"a")), true},
        ValidationCase{"domains129", Entries(&FilterRule::domains, 129, DomainName(u"a")), false,
                       "invalid domain count 129(>128) of rule"},
        ValidationCase{"logs128", Entries(&FilterRule::logs, 128, LogEntry{}), true},
        ValidationCase{"logs129", Entries(&FilterRule::logs, 129, LogEntry{}), false,
                       "invalid log count 129(>128) of rule"},
        ValidationCase{"ipLowEqualsHigh", Entries(&FilterRule::ips, 1, IpRange{5, 5}), true},
        ValidationCase{"ipLowZero", Entries(&FilterRule::ips, 1, IpRange{0, 5}), false,
                       "invalid low ip(0) of rule"},
        ValidationCase{"ipBothZero", Entries(&FilterRule::ips, 1, IpRange{0, 0}), false,
                       "invalid low ip(0) of rule"},
        ValidationCase{"ipHighZero", Entries(&FilterRule::ips, 1, IpRange{5, 0}), false,
                       "invalid high ip(0) of rule"},
        ValidationCase{"ipLowAboveHigh", Entries(&FilterRule::ips, 1, IpRange{6, 5}), false,
                       "invalid ip (low ip(6) > high ip(5)) of rule"},
        ValidationCase{"secondIpBad",
                       [](FilterRule* r) { r->ips = {kGoodIps, IpRange{0xFFFFFFFF, 1}}; }, false,
                       "invalid ip (low ip(ffffffff) > high ip(1)) of rule"},
        ValidationCase{"portsAllLocal", Ports({0, 65535, kNoPort, kNoPort}), true},
        ValidationCase{"portsBothSidesOpen", Ports({80, kNoPort, kNoPort, kNoPort}), false,
                       "invalid port (local port(80-65536), remote port(65536-65536)) of rule"},
        ValidationCase{"portsNoneAnywhere", Ports({kNoPort, kNoPort, kNoPort, kNoPort}), false,
                       "invalid port (local port(65536-65536), remote port(65536-65536)) of rule"},
        ValidationCase{"portsLocalReversed", Ports({100, 80, kNoPort, kNoPort}), false,
                       "invalid port (local port(100-80), remote port(65536-65536)) of rule"},
        ValidationCase{"portsRemoteReversed", Ports({1, 2, 9, 8}), false,
                       "invalid port (local port(1-2), remote port(9-8)) of rule"},
        ValidationCase{"portsLocalBeyondRange", Ports({1000, 70000, kNoPort, kNoPort}), true},
        ValidationCase{"domain128Units", Entries(&FilterRule::domains, 1, DomainName(128, u'd')),
                       true},
        ValidationCase{"domain129Units", Entries(&FilterRule::domains, 1, DomainName(129, u'd')),
                       false, "invalid domain(length 129 is > 128) of rule"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

// A range that passes validation and the form it must have afterwards, both in the order local
// low, local high, remote low, remote high.
struct PortCase {
  PortRange given;
  PortRange kept;
};

class PortNormalisationTest : public ::testing::TestWithParam<PortCase> {};

// Validation writes to the rule it keeps, so the range is read back from the set and not from a
// result.
TEST_P(PortNormalisationTest, PassingRangesAreNormalisedInPlace) {
  FilterRuleSet set;
  set.rules.push_back(ValidRule());
  set.rules[0]->ports.push_back(GetParam().given);
  FilterRuleList removed;
  // Has to stop the test on failure: a refused rule leaves the set, and rules[0] below would not
  // exist.
  ASSERT_EQ(ValidateFilterRules(&set, &removed), vyk::kS_OK);
  const PortRange& kept = set.rules[0]->ports[0];
  const PortRange& expected = GetParam().kept;
  EXPECT_EQ(kept.localLow, expected.localLow);
  EXPECT_EQ(kept.localHigh, expected.localHigh);
  EXPECT_EQ(kept.remoteLow, expected.remoteLow);
  EXPECT_EQ(kept.remoteHigh, expected.remoteHigh);
}

INSTANTIATE_TEST_SUITE_P(
    Validation, PortNormalisationTest,
    ::testing::Values(PortCase{{0, 65535, kNoPort, kNoPort}, {0, 65535, kNoPort, kNoPort}},
                      PortCase{{1000, 70000, kNoPort, kNoPort}, {1000, kNoPort, kNoPort, kNoPort}},
                      PortCase{{1000, 65537, kNoPort, kNoPort}, {1000, kNoPort, kNoPort, kNoPort}},
                      PortCase{{kNoPort, kNoPort, 7, 65537}, {kNoPort, kNoPort, 7, kNoPort}},
                      PortCase{{80, 80, 5, kNoPort}, {80, 80, kNoPort, kNoPort}},
                      PortCase{{80, kNoPort, 1, 2}, {kNoPort, kNoPort, 1, 2}},
                      PortCase{{70000, 80000, 1, 2}, {kNoPort, kNoPort, 1, 2}}));

// Good and bad rules alternate, so a removal that skipped the next rule or changed the order would
// show. Of the actions 4, 1, 0, 2, 0 the set keeps 1 and 2, and removed receives 4, 0, 0 in the
// order they stood.
TEST(Validation, RemovesInOrderAndKeepsTheRest) {
  FilterRuleSet set;
  for (uint16_t action : {4, 1, 0, 2, 0}) {
    set.rules.push_back(ValidRule());
    set.rules.back()->action = action;
    set.rules.back()->id = action;
  }
  // A null rule counts as refused and is moved to removed as null, so whoever walks that list must
  // expect null entries.
  set.rules.push_back(nullptr);
  FilterRuleList removed;
  EXPECT_EQ(ValidateFilterRules(&set, &removed), vyk::kS_FALSE);
  ASSERT_EQ(set.rules.size(), 2u);
  EXPECT_EQ(set.rules[0]->action, 1);
  EXPECT_EQ(set.rules[1]->action, 2);
  ASSERT_EQ(removed.size(), 4u);
  EXPECT_EQ(removed[0]->action, 4);
  EXPECT_EQ(removed[1]->action, 0);
  EXPECT_EQ(removed[2]->action, 0);
  EXPECT_EQ(removed[3], nullptr);
}

// Both pointers are required, and a wrong version refuses the set as a whole: the code is kE_FAIL,
// not kS_FALSE, and the rule stays where it was.
TEST(Validation, RefusesMissingArgumentsAndOtherVersions) {
  FilterRuleSet set;
  FilterRuleList removed;
  EXPECT_EQ(ValidateFilterRules(nullptr, &removed), vyk::kE_INVALIDARG);
  EXPECT_EQ(ValidateFilterRules(&set, nullptr), vyk::kE_INVALIDARG);
  set.rules.push_back(std::make_unique<FilterRule>());
  // 0x100000002 has 2 in its low 32 bits, so it would pass if the version were cut to 32 bits
  // before the comparison.
  for (uint64_t version : {0ull, 1ull, 3ull, 0x100000002ull}) {
    set.version = version;
    EXPECT_EQ(ValidateFilterRules(&set, &removed), vyk::kE_FAIL) << version;
    EXPECT_EQ(set.rules.size(), 1u);
  }
}

TEST(Validation, VerdictsNameTheCheckTheEntryAndTheValues) {
  const struct {
    const char* name;
    std::function<void(FilterRule*)> change;
    RuleCheck check;
    size_t list;
    size_t entry;
    std::vector<uint32_t> values;
  } cases[] = {
      {"passes", [](FilterRule*) {}, RuleCheck::kPassed, 0, 0, {}},
      {"action", [](FilterRule* r) { r->action = 4; }, RuleCheck::kAction, 0, 0, {4}},
      {"direction before counts",
       [](FilterRule* r) {
         r->direction = 9;
         r->macs.resize(200);
       },
       RuleCheck::kDirection,
       0,
       0,
       {9}},
      {"first list over the limit",
       Entries(&FilterRule::payloads, 129, PayloadEntry{}),
       RuleCheck::kEntryCount,
       3,
       0,
       {129}},
      {"second ip range",
       [](FilterRule* r) {
         r->ips = {kGoodIps, IpRange{9, 3}};
       },
       RuleCheck::kIpLowAboveHigh,
       0,
       1,
       {9, 3}},
      {"port range as it stood",
       [](FilterRule* r) {
         r->ports = {kGoodPorts, {100, 80, 7, kNoPort}};
       },
       RuleCheck::kPortRange,
       0,
       1,
       {100, 80, kNoPort, kNoPort}},
      {"third domain",
       [](FilterRule* r) {
         r->domains = {u"a", u"b", DomainName(130, u'x')};
       },
       RuleCheck::kDomainLength,
       0,
       2,
       {130}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rule = ValidRule();
    c.change(rule.get());
    ClearLog();
    const RuleVerdict verdict = CheckFilterRule(rule.get());
    EXPECT_EQ(LoggedCount(), 0u);  // deciding logs nothing
    EXPECT_EQ(verdict.check, c.check);
    if (c.check == RuleCheck::kEntryCount) {
      EXPECT_EQ(verdict.list, c.list);
    }
    EXPECT_EQ(verdict.entry, c.entry);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(verdict.values[i], c.values[i]) << i;
    // The service logs the verdict's message; the text is that message.
    LogRuleVerdict(verdict);
    if (verdict.Passed()) {
      EXPECT_EQ(LoggedCount(), 0u);
      EXPECT_TRUE(RuleVerdictText(verdict).empty());
    } else {
      ASSERT_EQ(LoggedCount(), 1u);
      EXPECT_EQ(test_support::LoggedMessages()[0].level, kErrorLevel);
      EXPECT_EQ(test_support::LoggedMessages()[0].text, RuleVerdictText(verdict) + "\n");
    }
  }
  EXPECT_EQ(CheckFilterRule(nullptr).check, RuleCheck::kMissingRule);
  EXPECT_TRUE(RuleVerdictText(CheckFilterRule(nullptr)).empty());
}

// There is one verdict for each rule the set held before the call, removed ones included. After
// actions 1, 4, 2 there are three verdicts but two rules left, so verdict indexes do not fit the
// set once it has been validated.
TEST(Validation, VerdictsOfEveryRuleInSetOrder) {
  FilterRuleSet set;
  for (uint16_t action : {1, 4, 2}) {
    set.rules.push_back(ValidRule());
    set.rules.back()->action = action;
  }
  FilterRuleList removed;
  std::vector<RuleVerdict> verdicts;
  EXPECT_EQ(ValidateFilterRules(&set, &removed, &verdicts), vyk::kS_FALSE);
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_TRUE(verdicts[0].Passed());
  EXPECT_EQ(verdicts[1].check, RuleCheck::kAction);
  EXPECT_TRUE(verdicts[2].Passed());
  set.version = 1;
  // Empties the three verdicts of the first call, so the check below shows that a refused version
  // adds none.
  verdicts.clear();
  EXPECT_EQ(ValidateFilterRules(&set, &removed, &verdicts), vyk::kE_FAIL);
  EXPECT_TRUE(verdicts.empty());
}

// Version 7 would be refused by validation, yet release accepts it: only the rules are dropped and
// the number stays. A null set gives kE_INVALIDARG and an error message that begins with the name
// of the function called.
TEST(Release, EmptiesListsAndKeepsTheVersion) {
  FilterRuleSet set;
  set.version = 7;
  set.rules.push_back(ValidRule());
  EXPECT_EQ(ReleaseFilterRules(&set), vyk::kS_OK);
  EXPECT_TRUE(set.rules.empty());
  EXPECT_EQ(set.version, 7u);
  ClearLog();
  EXPECT_EQ(ReleaseFilterRules(nullptr), vyk::kE_INVALIDARG);
  EXPECT_TRUE(Logged(kErrorLevel, "ReleaseFilterRules "));
  // Cleared between the two calls so that the second check cannot be met by the first message. The
  // space after each name also keeps ReleaseFilterRules apart from ReleaseFilterRulesEx.
  ClearLog();
  EXPECT_EQ(ReleaseFilterRulesEx(nullptr), vyk::kE_INVALIDARG);
  EXPECT_TRUE(Logged(kErrorLevel, "ReleaseFilterRulesEx "));
}

}  // namespace
