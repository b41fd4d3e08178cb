// "AdjustFilterRules": its member checks, and the driver's cache as the
// reading command shows it afterwards.
#include "json/json.h"
#include "tests/rule_commands/rule_command_fixture.h"

namespace {

// Failures injected with this value must come back from the dispatcher unchanged, which shows that
// the handler passes the driver's result on instead of replacing it with one of its own.
constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);

// `flagsAndType` needs at least one JSON member and no comma at either end, because commas are put
// on both sides of it. An empty string would leave two commas in a row, and the request would not
// parse.
std::string AdjustMembers(const std::string& flagsAndType, const std::string& file) {
  return R"("ModuleID":"fw.module",)" + flagsAndType + "," + ExampleMembers(file);
}

// Counts through the reading command and not through the driver's snapshot, so a count also
// depends on the rules getting through the reader's checks.
size_t CachedRuleCount(uint32_t ruleType) {
  const Answer answer = Dispatch(
      "GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":)" + std::to_string(ruleType));
  EXPECT_EQ(answer.result, vyk::kS_OK);
  rapidjson::Document response;
  response.Parse(answer.text.c_str());
  // SIZE_MAX matches none of the expected counts, so the caller's comparison fails too, and a
  // document that did not parse is never indexed.
  if (response.HasParseError()) return SIZE_MAX;
  return response["root"]["NetFilterCtrl"]["Call"]["Rules"].Size();
}

TEST_F(RuleCommands, AdjustRefusesMembersBeforeTheDriverSeesThem) {
  struct Case {
    const char* members;  // with the firewall example's rules unless noted
    int32_t level;
    const char* message;
  };
  // 4294967295 parses as an unsigned number and is refused by value, while -1, 1.5, null, a string
  // or an absent member already fail to parse. The second row has both values out of range and
  // expects the complaint about the flags, which fixes the order of the two checks.
  const Case cases[] = {
      {R"("Flags":4294967295,"RuleType":1)", 25, "%u flags is invalid\n"},
      {R"("Flags":4294967295,"RuleType":4294967295)", 25, "%u flags is invalid\n"},
      {R"("Flags":-1,"RuleType":1)", 25, "%u parse field Flags error\n"},
      {R"("Flags":1.5,"RuleType":1)", 25, "%u parse field Flags error\n"},
      {R"("RuleType":1)", 25, "%u parse field Flags error\n"},
      {R"("Flags":0,"RuleType":4294967295)", 25, "%u rule type is invalid\n"},
      {R"("Flags":0,"RuleType":null)", 25, "%u parse field RuleType error\n"},
      {R"("Flags":0,"RuleType":"1")", 25, "%u parse field RuleType error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // Drops what earlier requests logged, so that the lines taken below belong to this case.
    TakeRecordedLines();
    const Answer answer = Dispatch("AdjustFilterRules", AdjustMembers(c.members, "fw_rules.json"));
    EXPECT_EQ(answer.result, vyk::kE_INVALIDARG);
    EXPECT_EQ(answer.text, "");
    const std::vector<LogLine> messages = TakeRecordedLines();
    EXPECT_TRUE(WasLogged(messages, c.level, c.message));
    // Fails when the rule type complaint turns up in a row that expects another message, for
    // example when both values are bad and checking went on after the flags.
    EXPECT_FALSE(WasLogged(messages, 25, "%u rule type is invalid\n") &&
                 std::string(c.message) != "%u rule type is invalid\n");
  }
  const Answer noModule =
      Dispatch("AdjustFilterRules", R"("Flags":0,"RuleType":1,)" + ExampleMembers("fw_rules.json"));
  EXPECT_EQ(noModule.result, vyk::kE_INVALIDARG);
  EXPECT_TRUE(WasLogged(TakeRecordedLines(), 25, "%u parse field ModuleID error\n"));
  const Answer noRules =
      Dispatch("AdjustFilterRules", R"("ModuleID":"fw.module","Flags":0,"RuleType":1,"Version":2)");
  EXPECT_EQ(noRules.result, vyk::kE_INVALIDARG);
  EXPECT_TRUE(WasLogged(TakeRecordedLines(), 35, "%u get filter rules from json error\n"));
  // The driver was reset before the test, so a sum of zero covers all the refused requests above:
  // no module was selected and no rules were handed over.
  EXPECT_EQ(Driver().CallCount("SelectModule") + Driver().CallCount("AdjustFilterRules"), 0u);
}

TEST_F(RuleCommands, AdjustChangesTheCacheOfTheSelectedModuleAndRuleType) {
  struct Step {
    const char* flagsAndType;
    size_t cachedOfType7;
    size_t cachedOfType8;
  };
  // The steps build on each other, since the driver is not reset between them, so their order
  // matters. The file holds two rules: replacing gives 2, appending gives 4, and the other rule
  // type starts its own count without touching the 4.
  const Step steps[] = {
      {R"("Flags":0,"RuleType":7)", 2, 0},  // replace
      {R"("Flags":1,"RuleType":7)", 4, 0},  // append
      {R"("Flags":0,"RuleType":8)", 4, 2},  // another rule type
      {R"("Flags":0,"RuleType":7)", 2, 2},  // replace again
      {R"("Flags":2,"RuleType":7)", 0, 2},  // clear
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.flagsAndType);
    const Answer answer =
        Dispatch("AdjustFilterRules", AdjustMembers(step.flagsAndType, "fw_rules.json"));
    EXPECT_EQ(answer.result, vyk::kS_OK);
    EXPECT_EQ(answer.text, "");
    EXPECT_EQ(CachedRuleCount(7), step.cachedOfType7);
    EXPECT_EQ(CachedRuleCount(8), step.cachedOfType8);
  }
  // Equal totals mean one module selection for each adjustment, and that the cached reads in
  // between added none.
  EXPECT_EQ(Driver().CallCount("SelectModule"), Driver().CallCount("AdjustFilterRules"));
  // The module's own rules are another matter.
  EXPECT_TRUE(Driver().Snapshot().ruleSets.empty());
}

TEST_F(RuleCommands, FailingAdjustmentIsLoggedTwice) {
  Driver().FailOperation("AdjustFilterRules", kE_ACCESSDENIED, 1);
  const Answer answer =
      Dispatch("AdjustFilterRules", AdjustMembers(R"("Flags":0,"RuleType":1)", "fw_rules.json"));
  EXPECT_EQ(answer.result, kE_ACCESSDENIED);
  EXPECT_EQ(answer.text, "");
  // One dispatch gives two lines of the same text when the driver itself refuses. When the packed
  // buffer can't be allocated, the same text is expected once.
  EXPECT_EQ(TimesLogged(TakeRecordedLines(), 35, "%u adjust filter rules error\n"), 2u);
}

}  // namespace
