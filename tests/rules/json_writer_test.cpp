// Writing rule sets as JSON, and reading the output back.
#include <gtest/gtest.h>

#include <cstring>

#include "rules/rule_json_reader.h"
#include "rules/rule_json_writer.h"
#include "tests/rules/logged_messages.h"
#include "tests/rules_support/largest_rules.h"
#include "tests/rules_support/rule_compare.h"

namespace {

// Checks the JSON text that the rule writer produces, first for single rules, then for whole sets,
// and then by reading it back. WriteRule and WriteSet run the writer on a fresh buffer and hand
// back the text, which the tests compare literally or parse again. ReadBack closes the loop for
// the round trips, where RuleSetDifference compares the set read with the set written. The
// recorded log messages are shared between tests, so a test that looks for a message calls
// ClearLog before it writes.
struct Written {
  vyk::HResult result;
  std::string json;
};

// The members WriteFilterRules adds, inside an object of the caller's.
Written WriteSet(const FilterRuleSet* set, int32_t moduleNumber) {
  rapidjson::StringBuffer buffer;
  RuleJsonWriter writer(buffer);
  // A JSON key is valid only inside an object, so the braces come from here; a call that adds
  // nothing leaves "{}".
  writer.StartObject();
  const vyk::HResult result = WriteFilterRules(set, moduleNumber, &writer);
  writer.EndObject();
  return {result, buffer.GetString()};
}

std::string WriteRule(const FilterRule& rule) {
  rapidjson::StringBuffer buffer;
  RuleJsonWriter writer(buffer);
  EXPECT_EQ(WriteFilterRule(&writer, &rule), vyk::kS_OK);
  return buffer.GetString();
}

// The problems the writer reports, in order.
struct KeptProblems : RuleWriteSink {
  void Problem(const RuleWriteProblem& problem) override { problems.push_back(problem); }
  std::vector<RuleWriteProblem> problems;
};

// Gives tests a rule told apart by two values: mid decides which module's output it appears in, id
// shows which rule it was.
std::unique_ptr<FilterRule> RuleOf(uint8_t mid, uint32_t id) {
  auto rule = std::make_unique<FilterRule>();
  rule->action = 1;
  rule->direction = 1;
  rule->mid = mid;
  rule->id = id;
  return rule;
}

TEST(RuleWriter, RuleWithEmptyListsHasScalarsThenSixArrays) {
  FilterRule rule;
  rule.action = 32;
  rule.direction = 3;
  rule.ethernet = 0x0806;
  rule.protocol = 0xFFFF;
  // The largest 64-bit value has 20 digits and would be rounded if it went through a double.
  rule.liFlow = 18446744073709551615ull;
  rule.mid = 255;
  rule.id = 4294967295u;
  rule.priority = 1;
  rule.perSeconds = 200;
  rule.cntInTime = 2;
  rule.dnsPort = 53;
  EXPECT_EQ(WriteRule(rule),
            R"({"Action":32,"Direction":3,"Ethernet":2054,"Protocol":65535,)"
            R"("liFlow":18446744073709551615,"MID":255,"ID":4294967295,"Priority":1,)"
            R"("PerSeconds":200,"CntInTime":2,"DnsPort":53,"Macs":[],"IPs":[],"Ports":[],)"
            R"("Payloads":[],"DomainsList":[],"Logs":[]})");
}

TEST(RuleWriter, EntriesInTheirMemberOrder) {
  FilterRule rule;
  MacEntry mac{};
  mac.type = 200;
  // The three addresses get different ranges, 240 to 245, 16 to 21 and 32 to 37, so a mix-up
  // between them shows in the text.
  for (uint8_t i = 0; i < 6; ++i) {
    mac.macAddress[i] = static_cast<uint8_t>(0xF0 + i);
    mac.sourceMac[i] = static_cast<uint8_t>(0x10 + i);
    mac.destinationMac[i] = static_cast<uint8_t>(0x20 + i);
  }
  mac.ip = 7;
  rule.macs.push_back(mac);
  // 3232235786 is 0xC0A8010A, and its bytes from the highest down give 192.168.1.10.
  rule.ips.push_back({3232235786u, 3232235786u});
  // Low lies above high here; the writer keeps both ends as they stand and does not swap them.
  rule.ips.push_back({0xFFFFFFFF, 1});
  rule.ports.push_back({1, 2, 3, 65536});
  PayloadEntry negative{};
  negative.offset = -4;
  negative.depth = -1;
  negative.ctrl = -128;
  negative.calc = 127;
  negative.size = 2;
  negative.pattern[0] = 255;
  negative.pattern[1] = 1;
  negative.pattern[2] = 9;  // past Size: not written
  rule.payloads.push_back(negative);
  rule.payloads.push_back(PayloadEntry{});
  const std::string json = WriteRule(rule);
  const std::string expected =
      R"("Macs":[{"MacAddress0":240,"MacAddress1":241,"MacAddress2":242,"MacAddress3":243,)"
      R"("MacAddress4":244,"MacAddress5":245,"Ip":7,"Type":200,"Src0":16,"Src1":17,"Src2":18,)"
      R"("Src3":19,"Src4":20,"Src5":21,"Dest0":32,"Dest1":33,"Dest2":34,"Dest3":35,"Dest4":36,)"
      R"("Dest5":37}],)"
      R"("IPs":[{"ipv4AddrLow":"192.168.1.10","ipv4AddrHigh":"192.168.1.10"},)"
      R"({"ipv4AddrLow":"255.255.255.255","ipv4AddrHigh":"0.0.0.1"}],)"
      R"("Ports":[{"localPortLow":1,"localPortHigh":2,"remotePortLow":3,"remotePortHigh":65536}],)"
      R"("Payloads":[{"Offset":-4,"Depth":-1,"Ctrl":-128,"Calc":127,"Size":2,"b0":255,"b1":1},)"
      R"({"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":0}],)";
  // The search covers the four lists as one piece, so their order is checked too; the scalars
  // before and the lists after are left to the test above.
  EXPECT_NE(json.find(expected), std::string::npos) << json;
}

TEST(RuleWriter, LogMembersInOrder) {
  FilterRule rule;
  LogEntry log{};
  log.time = 0x0102030405060708ull;
  SetArpSourceIp(&log, 0xA0B0C0D0);
  log.arpDestinationMac[5] = 0x55;
  rule.logs.push_back(log);
  rapidjson::Document document;
  // Parse copies the strings into the document, so the temporary text may go away after this
  // statement.
  document.Parse(WriteRule(rule).c_str());
  const rapidjson::Value& written = document["Logs"][0];
  std::vector<std::string> keys;
  // The document keeps members in the order they were parsed, so this list shows the order of
  // writing.
  for (const auto& member : written.GetObject()) keys.push_back(member.name.GetString());
  std::vector<std::string> expected = {"Ethernet", "Protocol"};
  // Appends six keys to expected, DestMac0 to DestMac5 for the prefix DestMac, so the calls must
  // follow the order of the output.
  auto macKeys = [&](const char* prefix) {
    for (int i = 0; i < 6; ++i) expected.push_back(prefix + std::to_string(i));
  };
  macKeys("DestMac");
  macKeys("SrcMac");
  for (const char* key :
       {"SrcIP", "DstIP", "SrcPort", "DstPort", "Direction", "MacIndex", "IPIndex", "PortIndex",
        "PayLoadIndex", "DomainIndex", "Time", "pldHardwareType", "pldProtocolType",
        "pldHardwareSize", "pldProtocolSize", "pldOpcode", "pldSrcIp", "pldDestIp"}) {
    expected.push_back(key);
  }
  macKeys("pldDestMac");
  macKeys("pldSrcMac");
  expected.push_back("pid");
  expected.push_back("path");
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(written["Time"].GetUint64(), 0x0102030405060708ull);
  EXPECT_EQ(written["pldSrcIp"].GetUint(), 0xA0B0C0D0u);
  EXPECT_EQ(written["pldDestMac5"].GetUint(), 0x55u);
}

TEST(RuleWriter, PayloadSizeAboveSixteenIsWrittenAsSixteen) {
  for (uint8_t size : {16, 17, 20}) {
    SCOPED_TRACE(size);
    const bool overflow = size > 16;
    FilterRuleSet set;
    set.rules.push_back(RuleOf(1, 1));
    PayloadEntry payload{};
    payload.size = size;
    set.rules[0]->payloads.push_back(payload);
    KeptProblems sink;
    rapidjson::StringBuffer buffer;
    RuleJsonWriter writer(buffer);
    writer.StartObject();
    ClearLog();
    ASSERT_EQ(WriteFilterRules(&set, 1, &writer, &sink), vyk::kS_OK);
    writer.EndObject();
    EXPECT_EQ(Logged(kErrorLevel, "payload buffer size is overflow"), overflow);
    EXPECT_EQ(Logged(kErrorLevel, "payload buffer size is overflow:" + std::to_string(size) + "\n"),
              overflow);
    EXPECT_EQ(sink.problems.size(), overflow ? 1u : 0u);
    rapidjson::Document document;
    document.Parse(buffer.GetString());
    const rapidjson::Value& written = document["Rules"][0]["Payloads"][0];
    EXPECT_EQ(written["Size"].GetUint(), 16u);
    EXPECT_TRUE(written.HasMember("b15"));
    EXPECT_FALSE(written.HasMember("b16"));
  }
}

TEST(RuleSetWriter, WritesOnlyTheModulesRulesInOrder) {
  FilterRuleSet set;
  set.rules.push_back(RuleOf(1, 10));
  set.rules.push_back(RuleOf(2, 20));
  // An empty slot in the set is passed over and does not make the call fail.
  set.rules.push_back(nullptr);
  set.rules.push_back(RuleOf(1, 30));
  Written one = WriteSet(&set, 1);
  EXPECT_EQ(one.result, vyk::kS_OK);
  rapidjson::Document document;
  document.Parse(one.json.c_str());
  ASSERT_TRUE(document["Rules"].IsArray());
  ASSERT_EQ(document["Rules"].Size(), 2u);
  EXPECT_EQ(document["Rules"][0]["ID"].GetUint(), 10u);
  EXPECT_EQ(document["Rules"][1]["ID"].GetUint(), 30u);

  Written none = WriteSet(&set, 3);
  EXPECT_EQ(none.result, vyk::kS_OK);
  EXPECT_EQ(none.json, R"({"Rules":[]})");
}

TEST(RuleSetWriter, RefusesWithoutWritingAnything) {
  FilterRuleSet set;
  set.rules.push_back(RuleOf(0, 1));
  // 0 matches the mid of the rule in the set, and so would 256 cut to eight bits, so only a check
  // of the range can refuse them.
  for (int32_t moduleNumber : {0, 256, -1}) {
    Written refused = WriteSet(&set, moduleNumber);
    EXPECT_EQ(refused.result, vyk::kE_INVALIDARG) << moduleNumber;
    EXPECT_EQ(refused.json, "{}") << moduleNumber;
  }
  EXPECT_EQ(WriteSet(nullptr, 1).result, vyk::kE_INVALIDARG);
}

// What reading the written text gives, for one module.
FilterRuleSet ReadBack(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  EXPECT_FALSE(document.HasParseError());
  FilterRuleSet set;
  EXPECT_EQ(ReadFilterRuleSet(document, &set), vyk::kS_OK);
  return set;
}

TEST(RuleJsonRoundTrip, WritingThenReadingGivesTheSameRules) {
  FilterRuleSet set = MakeSampleRuleSet(4, 17, 7);
  set.rules[2]->domains[3] = u"\u00fcber-\u4e2d\u6587.example";
  // Texts made only of three-byte characters, at their longest: a domain
  // and a log path.
  set.rules[0]->domains[0] = DomainName(128, u'\u4e2d');
  std::fill(std::begin(set.rules[0]->logs[0].path), std::end(set.rules[0]->logs[0].path) - 1,
            u'\u6587');
  std::end(set.rules[0]->logs[0].path)[-1] = u'\0';
  set.rules[1]->ips[0] = {0xFFFFFFFF, 0xFFFFFFFF};
  FilterRuleSet read = ReadBack(RuleSetJson(set, 7));
  EXPECT_EQ(RuleSetDifference(set, read), "");
}

TEST(RuleJsonRoundTrip, LargestSet) {
  const FilterRuleSet set = MakeLargestRuleSet();
  FilterRuleSet read = ReadBack(LargestRuleSetJson());
  EXPECT_EQ(RuleSetDifference(set, read), "");
}

// Each problem that is logged reaches the sink too, with its values, and
// its text is the logged message without line number and line break.
TEST(RuleWriter, ProblemsReachTheSinkAsTheyAreLogged) {
  KeptProblems sink;
  FilterRuleSet set;
  auto rule = RuleOf(1, 1);
  PayloadEntry payload{};
  payload.size = 20;
  rule->payloads.push_back(payload);
  LogEntry log{};
  std::fill(std::begin(log.path), std::end(log.path), u'z');  // no NUL in 264 units
  rule->logs.push_back(log);
  set.rules.push_back(std::move(rule));
  rapidjson::StringBuffer buffer;
  RuleJsonWriter writer(buffer);
  writer.StartObject();
  ClearLog();
  EXPECT_EQ(WriteFilterRules(&set, 1, &writer, &sink), vyk::kS_OK);
  ASSERT_EQ(sink.problems.size(), 2u);
  EXPECT_EQ(sink.problems[0].kind, RuleWriteProblemKind::kPayloadSize);
  EXPECT_EQ(sink.problems[0].value, 20u);
  EXPECT_EQ(RuleWriteProblemText(sink.problems[0]), "payload buffer size is overflow:20");
  EXPECT_TRUE(Logged(kErrorLevel, "payload buffer size is overflow:20\n"));
  EXPECT_EQ(sink.problems[1].kind, RuleWriteProblemKind::kLogPathCut);
  EXPECT_EQ(sink.problems[1].path, std::u16string(263, u'z'));
  const std::string pathText = "log process path " + std::string(263, 'z') + " is too long";
  EXPECT_EQ(RuleWriteProblemText(sink.problems[1]), pathText);
  EXPECT_TRUE(Logged(kErrorLevel, " " + pathText + "\n"));
  EXPECT_EQ(RuleWriteProblemText({RuleWriteProblemKind::kRuleNotWritten, 0, {}}),
            "get filter rule from xml error");
}

// The loss shows only in the log: both entries are kept, with the path cut to 263 units and a Size
// of 200 lowered to 16.
TEST(RuleJsonRoundTrip, LongPathsAndLargeSizesComeBackCut) {
  FilterRuleSet set;
  auto rule = RuleOf(1, 1);
  LogEntry log{};
  std::fill(std::begin(log.path), std::end(log.path), u'z');  // no NUL in 264 units
  rule->logs.push_back(log);
  PayloadEntry payload{};
  payload.size = 200;
  rule->payloads.push_back(payload);
  set.rules.push_back(std::move(rule));
  ClearLog();
  const std::string json = RuleSetJson(set, 1);
  EXPECT_TRUE(Logged(kErrorLevel, " log process path " + std::string(263, 'z') + " is too long\n"));
  FilterRuleSet read = ReadBack(json);
  ASSERT_EQ(read.rules.size(), 1u);
  // Building the string from the array stops at the first NUL, so 263 units also prove that the
  // 264th is the terminator.
  EXPECT_EQ(std::u16string(read.rules[0]->logs[0].path), std::u16string(263, u'z'));
  EXPECT_EQ(read.rules[0]->payloads[0].size, 16);
}

}  // namespace
