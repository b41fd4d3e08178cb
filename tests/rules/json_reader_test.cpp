// Reading rule sets from the JSON of a "Call" object.
#include <gtest/gtest.h>

#include <string>

#include "rules/dotted_quad.h"
#include "rules/rule_json_reader.h"
#include "tests/rules/logged_messages.h"

namespace {

struct ReadOutcome {
  vyk::HResult result;
  FilterRuleSet set;
};

// The document is gone when this returns, so whatever the tests look at afterwards, names and
// paths included, must have been copied into the set.
ReadOutcome ReadSet(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  EXPECT_FALSE(document.HasParseError()) << json;
  ReadOutcome outcome{0, {}};
  // Replaces whatever a new set starts with, so a version seen by a test was put there by the
  // reader.
  outcome.set.version = 0;
  outcome.result = ReadFilterRuleSet(document, &outcome.set);
  return outcome;
}

struct RuleOutcome {
  vyk::HResult result;
  FilterRule rule;
};

// Calls the reader of a single rule directly and so sees its result. ReadFilterRuleSet hides that
// result: it logs a failed rule and still returns kS_OK.
RuleOutcome ReadRule(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  EXPECT_FALSE(document.HasParseError()) << json;
  RuleOutcome outcome{0, {}};
  outcome.result = ReadFilterRule(document, &outcome.rule);
  return outcome;
}

// Several values sit at the top of their range: liFlow is 2^64-1 and ID is 2^32-1. Tests cut or
// replace pieces such as "Priority":7, by their exact text and length, so changing a value, the
// order or the spacing here means changing those tests too.
const std::string kScalars =
    R"("Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":18446744073709551615,)"
    R"("MID":1,"ID":4294967295,"Priority":7,"PerSeconds":8,"CntInTime":9,"DnsPort":53)";

// Builds a complete rule in which the six lists appear in a fixed order. A list named in `lists`
// is copied from there, the others become empty arrays. The order in `lists` is thus irrelevant,
// and a test needs to write just the list it is about.
std::string RuleJson(const std::string& lists) {
  std::string members[] = {R"("Macs":[])", R"("IPs":[])", R"("Ports":[])", R"("Payloads":[])",
                           R"("DomainsList":[])", R"("Logs":[])"};
  std::string json = "{" + kScalars;
  for (std::string& member : members) {
    const std::string key = member.substr(0, member.find(':'));
    // Finds the first place where the quoted name and a colon occur, at whatever depth. A list's
    // name must therefore not be used as a member inside an earlier list.
    const size_t given = lists.find(key + ":");
    json += ",";
    if (given == std::string::npos) {
      json += member;
    } else {
      // Take the caller's member up to the end of its value.
      size_t depth = 0, end = given + key.size() + 1;
      // Tracks nesting to find the last character of the value. For "IPs":7,"Ports":[] the scan
      // starts at index 6 on the 7, meets the comma at depth 0 and steps back, so seven characters
      // are copied: "IPs":7. An array or object ends on the bracket that brings the depth back to
      // 0. Brackets inside strings are counted as well, so they have to be balanced.
      for (; end < lists.size(); ++end) {
        if (lists[end] == '[' || lists[end] == '{') ++depth;
        if (lists[end] == ']' || lists[end] == '}') {
          if (--depth == 0) break;
        }
        if (depth == 0 && lists[end] == ',') { --end; break; }
      }
      // A plain value at the very end of `lists` leaves `end` one past the text; substr then just
      // copies up to the end.
      json += lists.substr(given, end - given + 1);
    }
  }
  return json + "}";
}

TEST(RuleSetReader, EmptyRulesGiveAnEmptySet) {
  ReadOutcome read = ReadSet(R"({"Version":2,"Rules":[]})");
  EXPECT_EQ(read.result, vyk::kS_OK);
  EXPECT_EQ(read.set.version, 2u);
  EXPECT_TRUE(read.set.rules.empty());
}

TEST(RuleSetReader, RefusesSetMembersThatFailTheirTests) {
  // Each logs "%u invalid parameter error\n".
  for (const char* json :
       {R"({"Version":2.0,"Rules":[{}]})", R"({"Version":"2","Rules":[{}]})",
        R"({"Version":-1,"Rules":[{}]})", R"({"Version":null,"Rules":[{}]})", R"({"Rules":[{}]})",
        R"({"Version":2})", R"({"Version":2,"Rules":{}})", R"({"Version":2,"Rules":null})",
        R"([{"Version":2,"Rules":[]}])", R"("Version")"}) {
    ClearLog();
    ReadOutcome read = ReadSet(json);
    EXPECT_TRUE(Logged(kErrorLevel, " invalid parameter error\n")) << json;
    EXPECT_EQ(read.result, vyk::kE_INVALIDARG) << json;
    EXPECT_TRUE(read.set.rules.empty()) << json;
  }
  rapidjson::Document document;
  document.Parse(R"({"Version":2,"Rules":[]})");
  // A missing output set is refused even though the JSON itself is valid.
  EXPECT_EQ(ReadFilterRuleSet(document, nullptr), vyk::kE_INVALIDARG);
}

TEST(RuleSetReader, VersionIsStoredUncheckedAndRulesAppendedWhateverTheyHold) {
  // The three elements in front of the complete rule are an empty object, a number and an array.
  // Each still takes a place in the set, so the complete rule ends up at index 3 and positions
  // match those in the JSON.
  ReadOutcome read = ReadSet(R"({"Version":18446744073709551615,"Rules":[{},7,[],)" +
                             RuleJson("") + "]}");
  EXPECT_EQ(read.result, vyk::kS_OK);
  EXPECT_EQ(read.set.version, 18446744073709551615ull);
  ASSERT_EQ(read.set.rules.size(), 4u);
  EXPECT_EQ(read.set.rules[3]->id, 4294967295u);
  EXPECT_EQ(read.set.rules[0]->dnsPort, 0);  // not the fresh-rule 53
}

TEST(RuleReader, AllMembersRead) {
  RuleOutcome read = ReadRule(RuleJson(""));
  EXPECT_EQ(read.result, vyk::kS_OK);
  EXPECT_EQ(read.rule.action, 1);
  EXPECT_EQ(read.rule.direction, 2);
  EXPECT_EQ(read.rule.ethernet, 2048);
  EXPECT_EQ(read.rule.protocol, 6);
  EXPECT_EQ(read.rule.liFlow, 18446744073709551615ull);
  EXPECT_EQ(read.rule.mid, 1);
  EXPECT_EQ(read.rule.id, 4294967295u);
  EXPECT_EQ(read.rule.priority, 7u);
  EXPECT_EQ(read.rule.perSeconds, 8);
  EXPECT_EQ(read.rule.cntInTime, 9);
  EXPECT_EQ(read.rule.dnsPort, 53);
}

TEST(RuleReader, RuleLackingPriorityKeepsWhatCameBefore) {
  std::string json = RuleJson("");
  // Thirteen characters cover the member together with its comma, which keeps the rest valid JSON.
  json.replace(json.find(R"("Priority":7,)"), 13, "");
  ClearLog();
  ReadOutcome read = ReadSet(R"({"Version":2,"Rules":[)" + json + "]}");
  EXPECT_TRUE(Logged(kErrorLevel, " proiority of filter rule is error\n"));
  const std::vector<test_support::LoggedMessage> messages = test_support::LoggedMessages();
  // Two messages for one fault: the rule reader names the member, then the set reader reports that
  // the rule failed.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text, "get filter rule from xml error\n");
  EXPECT_EQ(read.result, vyk::kS_OK);
  ASSERT_EQ(read.set.rules.size(), 1u);
  const FilterRule& rule = *read.set.rules[0];
  EXPECT_EQ(rule.action, 1);
  EXPECT_EQ(rule.id, 4294967295u);
  EXPECT_EQ(rule.liFlow, 18446744073709551615ull);
  // Members are read in a fixed order and reading stops at the first bad one. "Priority" comes
  // after "ID", so it and the members behind it stay zero although "PerSeconds" and "DnsPort" are
  // present in the JSON.
  EXPECT_EQ(rule.priority, 0u);
  EXPECT_EQ(rule.perSeconds, 0);
  EXPECT_EQ(rule.dnsPort, 0);
}

struct ScalarCase {
  const char* member;  // replaces "Action":1
  vyk::HResult result;
  uint16_t action;
};

TEST(RuleReader, ScalarTestsAndNarrowing) {
  // A value must be an unsigned integer of at most 32 bits and is then cut to the field's 16 bits.
  // 65537 is 0x10001 and leaves 1; 4294967295 leaves 0xFFFF; 4294967296 no longer fits 32 bits and
  // is refused. Nothing is converted from a double, string, null or bool.
  const ScalarCase cases[] = {
      {R"("Action":65537)", vyk::kS_OK, 1},     {R"("Action":4294967295)", vyk::kS_OK, 0xFFFF},
      {R"("Action":-1)", vyk::kE_INVALIDARG, 0}, {R"("Action":4294967296)", vyk::kE_INVALIDARG, 0},
      {R"("Action":1.0)", vyk::kE_INVALIDARG, 0}, {R"("Action":"1")", vyk::kE_INVALIDARG, 0},
      {R"("Action":null)", vyk::kE_INVALIDARG, 0}, {R"("Action":true)", vyk::kE_INVALIDARG, 0},
  };
  for (const ScalarCase& c : cases) {
    std::string json = RuleJson("");
    json.replace(json.find(R"("Action":1)"), 10, c.member);
    RuleOutcome read = ReadRule(json);
    EXPECT_EQ(read.result, c.result) << c.member;
    EXPECT_EQ(read.rule.action, c.action) << c.member;
    if (c.result != vyk::kS_OK) {
      // The JSON gives "Direction" as 2, so a zero shows that reading stopped at "Action".
      EXPECT_EQ(read.rule.direction, 0) << c.member;
    }
  }
  std::string json = RuleJson("");
  // MID is kept in eight bits: 511 is 0x1FF, which leaves 255.
  json.replace(json.find(R"("MID":1)"), 7, R"("MID":511)");
  EXPECT_EQ(ReadRule(json).rule.mid, 255);
}

// A list that is no array ends reading: it and the lists after it stay
// empty, the scalars and the lists before it are kept. The first member of
// a name counts, even when the same name comes again as an array.
TEST(RuleReader, AListThatIsNoArrayEndsReadingButKeepsWhatCameBefore) {
  const std::string mac = R"({"Ip":1,"MacAddress0":1,"Type":1})";
  const std::string ip = R"({"ipv4AddrLow":"1.1.1.1","ipv4AddrHigh":"1.1.1.2"})";
  const std::string port =
      R"({"localPortLow":1,"localPortHigh":2,"remotePortLow":3,"remotePortHigh":4})";
  // The three counts say how many elements of each list survive. In the first case the IP element
  // is valid and is still not read, because "Macs" ahead of it ended the reading.
  const struct {
    const char* name;
    std::string rule;
    const char* message;
    size_t macs, ips, ports;
  } cases[] = {
      {"macs as an object", RuleJson(R"("Macs":{},"IPs":[)" + ip + "]"), " macs field is error\n",
       0, 0, 0},
      {"ips as a number", RuleJson(R"("Macs":[)" + mac + R"(],"IPs":7,"Ports":[)" + port + "]"),
       " ips fields error\n", 1, 0, 0},
      {"macs as an object, then again as an array",
       "{" + kScalars + R"(,"Macs":{},"IPs":[)" + ip + R"(],"Ports":[)" + port +
           R"(],"Payloads":[],"DomainsList":[],"Logs":[],"Macs":[)" + mac + "]}",
       " macs field is error\n", 0, 0, 0},
  };
  // The last case is written out by hand because RuleJson would emit "Macs" just once. RapidJSON
  // keeps both members of that name, and a search returns the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    ReadOutcome read = ReadSet(R"({"Version":2,"Rules":[)" + c.rule + "]}");
    EXPECT_TRUE(Logged(kErrorLevel, c.message));
    EXPECT_EQ(read.result, vyk::kS_OK);
    ASSERT_EQ(read.set.rules.size(), 1u);
    const FilterRule& rule = *read.set.rules[0];
    EXPECT_EQ(rule.action, 1);
    // "DnsPort" is the last scalar, so 53 shows that the scalars were read to the end before the
    // lists.
    EXPECT_EQ(rule.dnsPort, 53);
    EXPECT_EQ(rule.macs.size(), c.macs);
    EXPECT_EQ(rule.ips.size(), c.ips);
    EXPECT_EQ(rule.ports.size(), c.ports);
  }
}

TEST(RuleReader, MacElements) {
  ClearLog();
  // Five elements: one complete, one with both addresses cut short, one without "Ip", one without
  // "Type" and one that is a string. The bad ones do not end the list, but they make the result
  // kE_INVALIDARG.
  RuleOutcome read = ReadRule(RuleJson(
      R"("Macs":[)"
      R"({"Ip":167772161,"MacAddress0":1,"MacAddress1":2,"MacAddress2":3,"MacAddress3":4,)"
      R"("MacAddress4":5,"MacAddress5":6,"Type":200,"Dest0":11,"Dest1":12,"Dest2":13,)"
      R"("Dest3":14,"Dest4":15,"Dest5":16,"Src0":21,"Src1":22,"Src2":23,"Src3":24,"Src4":25,)"
      R"("Src5":256},)"
      R"({"Ip":1,"MacAddress0":1,"MacAddress1":2,"MacAddress2":3,"Type":1,"Dest0":9},)"
      R"({"MacAddress0":1,"Type":1},{"Ip":1,"MacAddress0":1},"not an object"])"));
  for (const char* message : {" mac address field is error\n", " dest mac field is error\n",
                              " ip field is error\n", " type field is error\n"}) {
    EXPECT_TRUE(Logged(kErrorLevel, message)) << message;
  }
  EXPECT_EQ(read.result, vyk::kE_INVALIDARG);
  ASSERT_EQ(read.rule.macs.size(), 2u);  // no "Ip", no "Type", no object: skipped
  const MacEntry& full = read.rule.macs[0];
  EXPECT_EQ(full.ip, 167772161u);
  EXPECT_EQ(full.type, 200);
  // The last source byte was sent as 256 and keeps its low eight bits, which are 0.
  const uint8_t address[6] = {1, 2, 3, 4, 5, 6}, dest[6] = {11, 12, 13, 14, 15, 16},
                source[6] = {21, 22, 23, 24, 25, 0};
  EXPECT_EQ(0, memcmp(full.macAddress, address, 6));
  EXPECT_EQ(0, memcmp(full.destinationMac, dest, 6));
  EXPECT_EQ(0, memcmp(full.sourceMac, source, 6));
  // Lacking MacAddress3: bytes 3 to 5 stay zero, the element is kept.
  const MacEntry& partial = read.rule.macs[1];
  const uint8_t partialAddress[6] = {1, 2, 3, 0, 0, 0}, partialDest[6] = {9, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(partial.macAddress, partialAddress, 6));
  // The type follows the broken address in the element and is still read: an incomplete address is
  // logged, not treated as the end of the element. The destination address below is cut after its
  // first byte in the same way.
  EXPECT_EQ(partial.type, 1);
  EXPECT_EQ(0, memcmp(partial.destinationMac, partialDest, 6));
}

struct AddressCase {
  const char* text;
  uint32_t address;
};

TEST(DottedQuad, ReadsAddressTexts) {
  const AddressCase cases[] = {
      {"192.168.1.10", 0xC0A8010A}, {"10", 10},          {"1.2.3", 0xFFFFFFFF},
      {"1.2.3.4.5", 0xFFFFFFFF},    {"1.2.3.256", 0xFFFFFFFF}, {"", 0},
      {"0.0.0.0", 0},               {"255.255.255.255", 0xFFFFFFFF}, {" 1. 2.+3.4", 0x01020304},
      {"1.2.3.4x", 0xFFFFFFFF},     {"1.2.3.4 ", 0xFFFFFFFF}, {"10x", 10},
      {"1.2", 0xFFFFFFFF},          {".1.2.3", 0x00010203}, {"-1", 0xFFFFFFFF},
      {"-2", 0xFFFFFFFE},           {"4294967296", 0xFFFFFFFF}, {"1.2.3.-1", 0xFFFFFFFF},
      {"3232235786", 0xC0A8010A},   {"a.b.c.d", 0},
  };
  for (const AddressCase& c : cases) EXPECT_EQ(ReadDottedQuad(c.text), c.address) << c.text;
}

TEST(RuleReader, IpAndPortElements) {
  ClearLog();
  // The first IP element has an unreadable high address but is kept, since a string is all the
  // field check asks for. The second lacks the high address and is skipped. Of the ports, -1 and
  // the empty array are skipped.
  RuleOutcome read = ReadRule(RuleJson(
      R"("IPs":[{"ipv4AddrLow":"192.168.1.10","ipv4AddrHigh":"1.2.3"},{"ipv4AddrLow":"1"},)"
      R"({"ipv4AddrLow":"","ipv4AddrHigh":"10"}],)"
      R"("Ports":[{"localPortLow":80,"localPortHigh":65536,"remotePortLow":0,"remotePortHigh":9},)"
      R"({"localPortLow":80,"localPortHigh":81,"remotePortLow":-1,"remotePortHigh":9},[]])"));
  for (const char* message : {" ip address high field is error\n",
                              " remote port low field is error\n",
                              " local port low field is error\n"}) {
    EXPECT_TRUE(Logged(kErrorLevel, message)) << message;
  }
  EXPECT_EQ(read.result, vyk::kE_INVALIDARG);
  ASSERT_EQ(read.rule.ips.size(), 2u);
  EXPECT_EQ(read.rule.ips[0].low, 0xC0A8010Au);
  // This is ReadDottedQuad's answer for "1.2.3", stored as if it were an address.
  EXPECT_EQ(read.rule.ips[0].high, 0xFFFFFFFFu);
  EXPECT_EQ(read.rule.ips[1].low, 0u);
  EXPECT_EQ(read.rule.ips[1].high, 10u);
  ASSERT_EQ(read.rule.ports.size(), 1u);
  // Ports are not cut to 16 bits: 65536 is stored whole.
  EXPECT_EQ(read.rule.ports[0].localHigh, 65536u);
  EXPECT_EQ(read.rule.ports[0].remoteHigh, 9u);
}

TEST(RuleReader, PayloadElements) {
  // The signed fields are given negative values or their limits, such as -32768 for the depth. The
  // pattern bytes run from 100 to 119, so the index of a stored byte can be told from its value.
  std::string twenty = R"({"Offset":-4,"Depth":-32768,"Ctrl":-1,"Calc":127,"Size":20)";
  for (int i = 0; i < 20; ++i) twenty += ",\"b" + std::to_string(i) + "\":" + std::to_string(100 + i);
  twenty += "}";
  // Behind the oversized element come one with two of its four pattern bytes, one without "Size"
  // and one without "Depth". The first of these is kept with what it has; the other two are
  // dropped.
  const std::string payloads = R"("Payloads":[)" + twenty +
                               R"(,{"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":4,"b0":7,"b1":8})"
                               R"(,{"Offset":0,"Depth":0,"Ctrl":0,"Calc":0},{"Offset":0}])";
  ClearLog();
  RuleOutcome read = ReadRule(RuleJson(payloads));
  EXPECT_TRUE(Logged(kErrorLevel, " payload buffer(size:20) is overflow\n"));
  EXPECT_TRUE(Logged(kErrorLevel, " payload data field is error\n"));
  EXPECT_TRUE(Logged(kErrorLevel, " size field is error\n"));
  EXPECT_TRUE(Logged(kErrorLevel, " depth field is error\n"));
  EXPECT_EQ(read.result, vyk::kE_INVALIDARG);
  ASSERT_EQ(read.rule.payloads.size(), 2u);
  const PayloadEntry& capped = read.rule.payloads[0];  // "%u payload buffer(size:%u) is overflow\n"
  EXPECT_EQ(capped.offset, -4);
  EXPECT_EQ(capped.depth, -32768);
  EXPECT_EQ(capped.ctrl, -1);
  EXPECT_EQ(capped.calc, 127);
  EXPECT_EQ(capped.size, 16);
  // Bytes 100 to 115 are stored; "b16" to "b19" have no place in the 16-byte pattern.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(capped.pattern[i], 100 + i);
  const PayloadEntry& partial = read.rule.payloads[1];  // "%u payload data field is error\n"
  EXPECT_EQ(partial.size, 4);
  const uint8_t pattern[16] = {7, 8};
  // The whole buffer is compared, so bytes that were not given must be zero.
  EXPECT_EQ(0, memcmp(partial.pattern, pattern, 16));

  // Needed as a separate read because the incomplete elements above already force kE_INVALIDARG.
  RuleOutcome capOnly = ReadRule(RuleJson(R"("Payloads":[)" + twenty + "]"));
  EXPECT_EQ(capOnly.result, vyk::kS_OK);  // the cap alone is no error
}

// Pattern bytes are the first member of each exact name "b0".."b15", as a
// member search finds it: order does not matter, a later duplicate does not
// count, a null one is missing, and "b01" or "B1" name nothing.
struct PatternMembersCase {
  const char* members;
  uint8_t pattern[3];
  // False where a byte below "Size" is missing or no valid number; this decides both the result
  // and the log message.
  bool complete;
};

TEST(RuleReader, PayloadPatternMembersAsAMemberSearchFindsThem) {
  // Bytes are looked up from "b0" upwards and the search stops at the first failure. With "b1" as
  // -1 the valid "b2" is therefore not stored, and a null "b0" leaves the pattern empty even
  // though a second "b0" holds 1.
  const PatternMembersCase cases[] = {
      {R"("b2":3,"b1":2,"b0":1)", {1, 2, 3}, true},
      {R"("b0":1,"b0":9,"b1":2,"b2":3,"b1":8)", {1, 2, 3}, true},
      {R"("b0":null,"b0":1,"b1":2,"b2":3)", {0, 0, 0}, false},
      {R"("b00":1,"b01":2,"b02":3)", {0, 0, 0}, false},
      {R"("b0":1,"B1":2,"b2":3)", {1, 0, 0}, false},
      {R"("b0":1,"b1":-1,"b2":3)", {1, 0, 0}, false},
      {R"("b0":1,"b1":2,"b2":"3","b3":4)", {1, 2, 0}, false},
  };
  for (const PatternMembersCase& c : cases) {
    ClearLog();
    const RuleOutcome read = ReadRule(RuleJson(
        std::string(R"("Payloads":[{"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":3,)") +
        c.members + "}]"));
    EXPECT_EQ(read.result, c.complete ? vyk::kS_OK : vyk::kE_INVALIDARG) << c.members;
    EXPECT_EQ(Logged(kErrorLevel, " payload data field is error\n"), !c.complete) << c.members;
    ASSERT_EQ(read.rule.payloads.size(), 1u) << c.members;
    const uint8_t expected[16] = {c.pattern[0], c.pattern[1], c.pattern[2]};
    EXPECT_EQ(0, memcmp(read.rule.payloads[0].pattern, expected, 16)) << c.members;
  }
}

struct PayloadSizeCase {
  uint32_t given;
  uint8_t kept;
  bool overflowLogged;
};

TEST(RuleReader, PayloadSizeKeepsItsLowEightBitsBeforeTheCap) {
  // The size is cut to eight bits first and capped at 16 afterwards. 260 becomes 4 and passes
  // unnoticed, 272 becomes 16 and needs no cap, 273 becomes 17 and is capped with a message.
  const PayloadSizeCase cases[] = {
      {16, 16, false}, {17, 16, true}, {255, 16, true}, {256, 0, false},
      {260, 4, false}, {272, 16, false}, {273, 16, true},
  };
  for (const PayloadSizeCase& c : cases) {
    std::string payload =
        R"({"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":)" + std::to_string(c.given);
    for (int i = 0; i < 16; ++i) payload += ",\"b" + std::to_string(i) + "\":" + std::to_string(i + 1);
    ClearLog();
    RuleOutcome read = ReadRule(RuleJson(R"("Payloads":[)" + payload + "}]"));
    EXPECT_EQ(read.result, vyk::kS_OK) << c.given;
    ASSERT_EQ(read.rule.payloads.size(), 1u) << c.given;
    EXPECT_EQ(read.rule.payloads[0].size, c.kept) << c.given;
    // The bytes are 1 to 16, so the last one kept equals the size: for 260 the size is 4 and
    // pattern[3] is 4. With size 0 nothing is copied, and pattern[0] must be 0.
    EXPECT_EQ(read.rule.payloads[0].pattern[c.kept == 0 ? 0 : c.kept - 1], c.kept) << c.given;
    // The message carries the size after the cut, so 273 is reported as 17.
    const std::string overflow = " payload buffer(size:" + std::to_string(c.given & 0xFF) +
                                 ") is overflow\n";
    EXPECT_EQ(Logged(kErrorLevel, overflow), c.overflowLogged) << c.given;
  }
}

// Builds a complete log element. `path` is pasted in as JSON text, so the caller escapes it.
// `drop` names one member to leave out; it must exist and must not be "path", because the removal
// runs up to the comma behind the member.
std::string LogJson(const std::string& path, const std::string& drop = "") {
  std::string json = R"({"Ethernet":2054,"Protocol":1)";
  for (const char* mac : {"DestMac", "SrcMac"}) {
    for (int i = 0; i < 6; ++i) json += ",\"" + std::string(mac) + std::to_string(i) + "\":" + std::to_string(i + 1);
  }
  json += R"(,"SrcIP":1,"DstIP":2,"SrcPort":3,"DstPort":4,"Direction":1,"MacIndex":5,)"
          R"("IPIndex":6,"PortIndex":7,"PayLoadIndex":8,"DomainIndex":9,"Time":18446744073709551615,)"
          R"("pldHardwareType":1,"pldProtocolType":2048,"pldHardwareSize":6,"pldProtocolSize":4,)"
          R"("pldOpcode":2,"pldSrcIp":16909060,"pldDestIp":84281096)";
  for (const char* mac : {"pldDestMac", "pldSrcMac"}) {
    // Starts at 0xA0 to keep these addresses distinct from the 1 to 6 used above; a mix-up of the
    // two pairs would show.
    for (int i = 0; i < 6; ++i) json += ",\"" + std::string(mac) + std::to_string(i) + "\":" + std::to_string(0xA0 + i);
  }
  json += R"(,"pid":4242,"path":")" + path + "\"}";
  if (!drop.empty()) {
    // The opening quote and the colon make the match exact, so dropping "SrcMac2" does not hit
    // "pldSrcMac2".
    const size_t at = json.find("\"" + drop + "\":");
    json.erase(at, json.find(',', at) - at + 1);
  }
  return json;
}

TEST(RuleReader, LogElements) {
  ClearLog();
  // After C++ and JSON unescaping the first path is C:\a.exe. The other two elements each lack one
  // member, with different results: a missing "pldSrcIp" drops the element, while a missing
  // address byte leaves it in place.
  RuleOutcome read = ReadRule(RuleJson(R"("Logs":[)" + LogJson("C:\\\\a.exe") + "," +
                                       LogJson("x", "pldSrcIp") + "," + LogJson("x", "SrcMac2") +
                                       "]"));
  EXPECT_TRUE(Logged(kErrorLevel, " payload src ip field is error\n"));
  EXPECT_TRUE(Logged(kErrorLevel, " src mac field is error\n"));
  EXPECT_EQ(read.result, vyk::kE_INVALIDARG);
  ASSERT_EQ(read.rule.logs.size(), 2u);  // the one lacking "pldSrcIp" is skipped
  const LogEntry& full = read.rule.logs[0];
  EXPECT_EQ(full.ethernet, 2054);
  EXPECT_EQ(full.time, 18446744073709551615ull);
  EXPECT_EQ(ArpSourceIp(full), 16909060u);
  EXPECT_EQ(full.arpDestinationIp, 84281096u);
  EXPECT_EQ(full.domainIndex, 9);
  EXPECT_EQ(full.arpSourceMac[5], 0xA5);
  EXPECT_EQ(full.pid, 4242u);
  const LogEntry& partial = read.rule.logs[1];
  const uint8_t source[6] = {1, 2, 0, 0, 0, 0};
  // The address stops at the missing third byte, with the rest zero. The process id checked next
  // comes much later in the element, so reading went on after the error.
  EXPECT_EQ(0, memcmp(partial.sourceMac, source, 6));
  EXPECT_EQ(partial.pid, 4242u);
}

TEST(RuleReader, DomainsAndPathsAreConvertedAndPathsCut) {
  const std::string longPath(300, 'p');
  ClearLog();
  // The second element spells "name" in lower case and is skipped, as member names are matched
  // exactly. An empty name is accepted. UTF-8 from the parser is stored as UTF-16.
  RuleOutcome read = ReadRule(RuleJson(R"("DomainsList":[{"Name":"b\u00fccher.example"},)"
                                       R"({"name":"x"},{"Name":""}],"Logs":[)" +
                                       LogJson(longPath) + "]"));
  EXPECT_TRUE(Logged(kErrorLevel, " domain name field is error\n"));
  EXPECT_EQ(read.result, vyk::kE_INVALIDARG);
  ASSERT_EQ(read.rule.domains.size(), 2u);
  EXPECT_EQ(read.rule.domains[0], u"b\u00fccher.example");
  EXPECT_EQ(read.rule.domains[1], u"");
  // A bad domain element fails the result but does not end the rule, so the logs behind it are
  // still read.
  ASSERT_EQ(read.rule.logs.size(), 1u);
  const LogEntry& log = read.rule.logs[0];
  // 300 characters are cut to 263. Building the string from a pointer stops at the terminator, so
  // this also shows that the cut path is terminated.
  EXPECT_EQ(std::u16string(log.path), std::u16string(263, u'p'));
}

}  // namespace
