// "GetFilterRulesEx" and "GetFilterCachedRules": the rules read back, the
// response text, the read buffer's life and the driver's byte count.
#include <cstdio>
#include <functional>

#include "abi/INfDrvCtrl.h"
#include "json/json.h"
#include "platform/platform.h"
#include "service/rpc_command.h"
#include "tests/support/service_calls.h"
#include "tests/rule_commands/rule_command_fixture.h"
#include "tests/support/packed_image.h"

namespace {

using packed_image::kLogSlot;
using packed_image::kRuleHeader;
constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);

// Pads with zeros to ten digits, the width of the process id that ProcessRpcCommand puts before
// its JSON. Process 4242 gives "0000004242", and the largest 32-bit id, 4294967295, still fills
// exactly ten.
std::string Pid10() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

// A parse error marks the test as failed but does not stop it, so the caller still receives a
// document. The failure message is cut to 200 characters because an answer with rules can be very
// long.
rapidjson::Document ParseJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.HasParseError()) << text.substr(0, 200);
  return document;
}

// The result points into `response` and is valid only while that document lives. Calls such as
// CallOf(ParseJson(text)) are fine within one expression, since the temporary lasts until its end.
const rapidjson::Value& CallOf(const rapidjson::Document& response) {
  return response["root"]["NetFilterCtrl"]["Call"];
}

// The ASSERT here returns from this helper alone. The calling test goes on after a refused write
// and then fails on the rules it reads back.
void SetExample(const std::string& module, const std::string& file) {
  const Answer answer =
      Dispatch("SetFilterRulesEx", R"("ModuleID":")" + module + "\"," + ExampleMembers(file));
  ASSERT_EQ(answer.result, vyk::kS_OK);
}

// A packed rule of `logCapacity` empty log slots and no entries.
void PutBareRule(ByteImage* image, size_t at, uint16_t action, uint8_t remaining,
                 uint8_t logCapacity = 128, uint8_t logCount = 0) {
  packed_image::Rule rule;
  rule.action = action;
  rule.direction = 1;
  // Counts the rules from this one to the end of the set, itself included: a set of two holds 2,
  // then 1.
  rule.remaining = remaining;
  // Number 1 belongs to "fw.module", the module these images are read for. Rules with another
  // number are left out of the answer, as the "arp_rules.json" test below shows.
  rule.mid = 1;
  rule.dnsPort = 53;
  rule.logCount = logCount;
  rule.logCapacity = logCapacity;
  packed_image::PutRuleFields(image, at, rule);
}

// Goes through ProcessRpcCommand instead of Dispatch because the process id prefix is part of what
// is checked. Comparing the whole text also pins the member order, the lack of spaces and the
// absence of "RuleType" from the echo.
TEST_F(RuleCommands, ModuleWithoutRulesAnswersAnEmptyRulesArray) {
  struct Case {
    const char* call;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})",
       R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetFilterRulesEx","ModuleID":"fw.module","Version":2,"Rules":[]}}}})"},
      {R"({"Method":"GetFilterCachedRules","ModuleID":"16.custom.module","RuleType":0})",
       R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetFilterCachedRules","ModuleID":"16.custom.module","Version":2,"Rules":[]}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string response;
    const std::string request =
        std::string(R"({"root":{"NetFilterCtrl":{"Call":)") + c.call + "}}}";
    EXPECT_EQ(ProcessRpcCommand(request.c_str(), response), vyk::kS_OK);
    EXPECT_EQ(response, Pid10() + c.answer);
  }
}

TEST_F(RuleCommands, ExampleRulesComeBackAsTheyWereSent) {
  const std::pair<const char*, const char*> examples[] = {{"fw_rules.json", "fw.module"},
                                                          {"arp_rules.json", "arp.module"},
                                                          {"ips_rules.json", "ips.module"}};
  for (const auto& [file, module] : examples) {
    SCOPED_TRACE(file);
    SetExample(module, file);
    const Answer answer =
        Dispatch("GetFilterRulesEx", R"("ModuleID":")" + std::string(module) + "\"");
    ASSERT_EQ(answer.result, vyk::kS_OK);
    const rapidjson::Document response = ParseJson(answer.text);
    const rapidjson::Document example = ParseJson(ReadExample(file));
    EXPECT_STREQ(CallOf(response)["ModuleID"].GetString(), module);
    EXPECT_EQ(CallOf(response)["Version"], example["Version"]);
    EXPECT_EQ(CallOf(response)["Rules"], example["Rules"]);
  }
}

TEST_F(RuleCommands, OnlyTheRulesOfTheModuleNumberAreWritten) {
  SetExample("fw.module", "arp_rules.json");  // MID 2 under the firewall's name
  const Answer answer = Dispatch("GetFilterRulesEx", R"("ModuleID":"fw.module")");
  EXPECT_EQ(answer.result, vyk::kS_OK);
  EXPECT_TRUE(CallOf(ParseJson(answer.text))["Rules"].Empty());
}

TEST_F(RuleCommands, ModuleIdIsEchoedAsReceived) {
  struct Case {
    const char* request;   // JSON text of "ModuleID"
    const char* response;  // what the answer holds
  };
  // These are raw strings, so the escapes reach the JSON parser as written. An escaped dot comes
  // back as a plain dot, while NUL, quote and backslash must be escaped again. The check therefore
  // searches the answer's text instead of a parsed document, where both spellings would look the
  // same.
  const Case cases[] = {
      {R"("fw.module")", R"("ModuleID":"fw.module")"},
      {R"("fw\u002emodule")", R"("ModuleID":"fw.module")"},
      // The driver is asked for the name up to the NUL; the echo keeps it all.
      {R"("fw.module\u0000\"tail\\")", R"("ModuleID":"fw.module\u0000\"tail\\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Answer answer = Dispatch("GetFilterRulesEx", std::string(R"("ModuleID":)") + c.request);
    EXPECT_EQ(answer.result, vyk::kS_OK);
    EXPECT_NE(answer.text.find(c.response), std::string::npos) << answer.text;
  }
}

TEST_F(RuleCommands, ReadBufferLivesForOneRequestAndGoesBeforeTheText) {
  SetExample("fw.module", "fw_rules.json");
  // Starts after the rules are set, so the writing command leaves no events in the list.
  HeapWatch heap;
  for (int request = 0; request < 2; ++request) {
    ASSERT_EQ(Dispatch("GetFilterRulesEx", R"("ModuleID":"fw.module")").result, vyk::kS_OK);
    ASSERT_EQ(Dispatch("GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":1)").result,
              vyk::kS_OK);
  }
  const std::vector<HeapEvent> events = heap.Events();
  ASSERT_EQ(events.size(), 12u);
  // Two rounds of two commands give four groups of three events. The order alloc, free, text shows
  // that the large read buffer is gone before the response text is allocated, so the two are not
  // held together.
  for (size_t i = 0; i < events.size(); i += 3) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, "alloc");
    EXPECT_EQ(events[i].size, kRuleReadBufferSize);
    EXPECT_EQ(events[i + 1].kind, "free");
    EXPECT_EQ(events[i + 2].kind, "text");
  }
}

TEST_F(RuleCommands, RulesDroppedOnReadingGiveFalseWithoutText) {
  ByteImage set(16 + 2 * (kRuleHeader + 128 * kLogSlot));
  packed_image::PutSetHeader(&set);
  PutBareRule(&set, 16, 1, 2);
  // The first rule is valid; action 7 in the second is enough to lose the whole answer, not just
  // that rule.
  PutBareRule(&set, 16 + kRuleHeader + 128 * kLogSlot, 7, 1);
  for (const char* operation : {"GetFilterRules", "GetCachedFilterRules"}) {
    Driver().SetReturnedBytes(operation, set.bytes());
  }
  const Answer read = Dispatch("GetFilterRulesEx", R"("ModuleID":"fw.module")");
  EXPECT_EQ(read.result, vyk::kS_FALSE);
  EXPECT_EQ(read.text, "");
  const Answer cached = Dispatch("GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":1)");
  EXPECT_EQ(cached.result, vyk::kS_FALSE);
  EXPECT_EQ(cached.text, "");
  // One line for each of the two reads above.
  EXPECT_EQ(TimesLogged(TakeRecordedLines(), 35, "invalid action 7 of rule\n"), 2u);
}

// The count is the driver's word; a count beyond the buffer handed over
// must not make the reader look past it.
TEST_F(RuleCommands, DriverCountBeyondTheBufferReadsOnlyTheBuffer) {
  SetExample("fw.module", "fw_rules.json");
  // Just the reported count is inflated. The bytes returned are still the rules set above, so the
  // answer must equal the example.
  Driver().SetReportedCount("GetFilterRules", 0xFFFFFFFFu);
  const Answer inflated = Dispatch("GetFilterRulesEx", R"("ModuleID":"fw.module")");
  EXPECT_EQ(inflated.result, vyk::kS_OK);
  EXPECT_EQ(CallOf(ParseJson(inflated.text))["Rules"],
            ParseJson(ReadExample("fw_rules.json"))["Rules"]);
  EXPECT_TRUE(WasLogged(TakeRecordedLines(), 35,
                        "%u driver reported 4294967295 bytes for a buffer of 13452304\n"));

  // A whole buffer of rules whose last one claims to run past its end:
  // 170 complete rules fit, the 171st would reach beyond the buffer.
  constexpr size_t kBareRule = kRuleHeader + 128 * kLogSlot;
  constexpr size_t kComplete = 170;
  ByteImage full(kRuleReadBufferSize);
  packed_image::PutSetHeader(&full);
  for (size_t i = 0; i < kComplete; ++i) {
    // Counts down from 171 for the first rule to 2 for the 170th, leaving 1 for the crossing rule
    // below. The values must stay within 255 to survive the cast.
    PutBareRule(&full, 16 + i * kBareRule, 1, static_cast<uint8_t>(kComplete + 1 - i));
  }
  // With 255 log slots in place of 128, this rule claims almost twice the size of the others,
  // which carries its end past the buffer although its header still fits.
  PutBareRule(&full, 16 + kComplete * kBareRule, 1, 1, 255, 254);
  Driver().SetReportedCount("GetCachedFilterRules", 0xFFFFFFFFu);
  Driver().SetReturnedBytes("GetCachedFilterRules", full.bytes());
  const Answer crossing =
      Dispatch("GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":1)");
  // Unlike the rule with an invalid action, a rule cut off by the end of the buffer costs only
  // itself: the 170 before it are answered with success.
  EXPECT_EQ(crossing.result, vyk::kS_OK);
  EXPECT_EQ(CallOf(ParseJson(crossing.text))["Rules"].Size(), kComplete);
}

TEST_F(RuleCommands, ReadFailures) {
  struct Case {
    const char* name;
    const char* method;
    std::string members;
    std::function<void()> arrange;
    vyk::HResult result;
    int32_t level;  // 0: no message expected from the handler
    std::string message;
    // The two switches come last with defaults, so that cases which fail no allocation can leave
    // them out.
    bool failText = false;
    bool failReadBuffer = false;
  };
  // Both commands give the same result for the same failure, but they differ in what they log: a
  // missing "ModuleID" has an expected message for "GetFilterCachedRules" alone. A refusal by the
  // driver comes back with the driver's own code, whereas a count of zero bytes turns into
  // kE_INVALIDARG.
  const Case cases[] = {
      {"ModuleID missing", "GetFilterRulesEx", R"("RuleType":1)", [] {}, vyk::kE_INVALIDARG, 0, ""},
      {"ModuleID missing", "GetFilterCachedRules", R"("RuleType":1)", [] {}, vyk::kE_INVALIDARG, 25,
       "%u parse field ModuleID error\n"},
      {"RuleType -1", "GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":-1)", [] {},
       vyk::kE_INVALIDARG, 25, "%u parse field RuleType error\n"},
      {"name differs in case", "GetFilterRulesEx", R"("ModuleID":"FW.module")", [] {},
       vyk::kE_INVALIDARG, 0, ""},
      {"driver refuses", "GetFilterRulesEx", R"("ModuleID":"fw.module")",
       [] { Driver().FailOperation("GetFilterRules", kE_ACCESSDENIED, 1); }, kE_ACCESSDENIED, 0,
       ""},
      {"driver refuses", "GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":1)",
       [] { Driver().FailOperation("GetCachedFilterRules", kE_ACCESSDENIED, 1); }, kE_ACCESSDENIED,
       0, ""},
      {"driver reports no bytes", "GetFilterRulesEx", R"("ModuleID":"fw.module")",
       [] { Driver().SetReportedCount("GetFilterRules", 0); }, vyk::kE_INVALIDARG, 0, ""},
      {"no read buffer", "GetFilterRulesEx", R"("ModuleID":"fw.module")", [] {},
       vyk::kE_INSUFFICIENT_BUFFER, 0, "", false, true},
      {"no read buffer", "GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":1)", [] {},
       vyk::kE_INSUFFICIENT_BUFFER, 0, "", false, true},
      {"no text block", "GetFilterRulesEx", R"("ModuleID":"fw.module")", [] {}, vyk::kE_FAIL, 25,
       "allocate buffer for response error", true},
      {"no text block", "GetFilterCachedRules", R"("ModuleID":"fw.module","RuleType":1)", [] {},
       vyk::kE_FAIL, 25, "allocate buffer(128) for response error.",
       true},  // 127 characters and the NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + ": " + c.name);
    // Reset has to come before `arrange`, or it would wipe the failure just set up. It also keeps
    // the previous case's failure from leaking into this one, and the log is emptied last so that
    // only the dispatch is judged.
    Driver().Reset();
    c.arrange();
    TakeRecordedLines();
    Answer answer{0, {}};
    {
      // The constructor takes the read buffer switch first, the reverse of the order in Case. The
      // block ends the watch before the checks run.
      HeapWatch heap(c.failReadBuffer, c.failText);
      answer = Dispatch(c.method, c.members);
    }
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.text, "");
    const std::vector<LogLine> messages = TakeRecordedLines();
    // Level 0 skips the check; it does not prove that nothing was logged.
    if (c.level != 0) EXPECT_TRUE(WasLogged(messages, c.level, c.message));
  }
}

}  // namespace
