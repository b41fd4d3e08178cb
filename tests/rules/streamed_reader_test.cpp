// Rules read from the request text as the service reads them (the elements
// of "Rules" straight from the text, each name first tested against the one
// that came next in the object before) give what reading the document gives:
// the same result, rules and messages, whatever the order of the members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/diverted_member.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_stream_reader.h"
#include "tests/rules/logged_messages.h"
#include "tests/rules_support/rule_compare.h"

namespace {

struct Read {
  vyk::HResult result = 0;
  FilterRuleSet set;
  std::vector<std::string> messages;
};

std::vector<std::string> TakeMessages() {
  std::vector<std::string> messages;
  for (const test_support::LoggedMessage& m : test_support::LoggedMessages()) {
    messages.push_back(std::to_string(m.level) + " " + m.text);
  }
  ClearLog();
  return messages;
}

Read FromDocument(const std::string& call) {
  rapidjson::Document document;
  document.Parse(call.c_str());
  EXPECT_FALSE(document.HasParseError()) << call;
  ClearLog();
  Read read;
  read.set.version = 0;
  read.result = ReadFilterRuleSet(document, &read.set);
  read.messages = TakeMessages();
  return read;
}

Read FromText(const std::string& call) {
  rapidjson::Document rest;
  RuleStreamReader reader(false);
  EXPECT_TRUE(json::ParseBoundedDiverting(rest, call.c_str(),
                                          json::DivertedMember{nullptr, 0, "Rules"}, reader));
  StreamedRules streamed = reader.Take();
  ClearLog();
  Read read;
  read.set.version = 0;
  read.result = ReadFilterRuleSet(rest, &streamed, &read.set);
  read.messages = TakeMessages();
  return read;
}

const char kScalars[] =
    R"("Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":5,"MID":1,"ID":7,)"
    R"("Priority":3,"PerSeconds":4,"CntInTime":5,"DnsPort":53)";
const char kLists[] = R"("IPs":[],"Ports":[],"Payloads":[],"DomainsList":[],"Logs":[])";

std::string Rule(const std::string& macs) {
  return std::string("{") + kScalars + R"(,"Macs":)" + macs + "," + kLists + "}";
}

std::string Mac(int seed) {
  std::string mac = "{";
  for (int i = 0; i < 6; ++i)
    mac += "\"MacAddress" + std::to_string(i) + "\":" + std::to_string(seed + i) + ",";
  for (int i = 0; i < 6; ++i)
    mac += "\"Src" + std::to_string(i) + "\":" + std::to_string(seed) + ",";
  for (int i = 0; i < 6; ++i)
    mac += "\"Dest" + std::to_string(i) + "\":" + std::to_string(seed) + ",";
  return mac + R"("Ip":9,"Type":2})";
}

// A whole element whose last member comes twice, with another value: in
// the element after, the second is the name expected there.
std::string Twice(int seed) {
  const std::string mac = Mac(seed);
  return mac.substr(0, mac.size() - 1) + R"(,"Type":)" + std::to_string(seed + 50) + "}";
}

struct OrderCase {
  const char* name;
  std::string rules;
};

std::vector<OrderCase> OrderCases() {
  const std::string mac = Mac(1);
  return {
      {"same_order",
       "[" + Rule("[" + mac + "," + Mac(2) + "]") + "," + Rule("[" + mac + "]") + "]"},
      // The second element names its members the other way round.
      {"order_changes",
       "[" +
           Rule(
               "[" + mac +
               R"(,{"Type":3,"Ip":8,"Dest5":1,"Dest4":1,"Dest3":1,"Dest2":1,"Dest1":1,)"
               R"("Dest0":1,"Src5":1,"Src4":1,"Src3":1,"Src2":1,"Src1":1,"Src0":1,"MacAddress5":1,)"
               R"("MacAddress4":1,"MacAddress3":1,"MacAddress2":1,"MacAddress1":1,"MacAddress0":1},)" +
               mac + "]") +
           "]"},
      // The first of two members of a name counts, also when the second is
      // the name expected there.
      {"duplicates",
       "[" + Rule("[" + mac + "," + Twice(5) + "," + Twice(7) + "," + mac + "]") + "]"},
      // Names that only begin or end as the expected one, and an escaped
      // name that is the expected one.
      {"near_names", "[" +
                         Rule("[" + mac +
                              R"(,{"MacAddress":1,"MacAddress00":2,"MacAddress1":3,)"
                              R"("M\u0061cAddress2":4,"Src":5,"Src0 ":6}])") +
                         "]"},
      {"rule_members_reordered",
       "[" + Rule("[]") +
           R"(,{"DnsPort":1,"CntInTime":2,"Macs":[],"Action":1,"Direction":2,)"
           R"("Ethernet":2048,"Protocol":6,"liFlow":5,"MID":1,"ID":7,"Priority":3,"PerSeconds":4,)" +
           kLists + "}," + Rule("[]") + "]"},
      {"member_missing", "[" + Rule("[]") + R"(,{"Action":1})" + "," + Rule("[]") + "]"},
  };
}

class StreamedReaderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StreamedReaderTest, AgreesWithTheDocument) {
  const std::string call = R"({"Version":2,"Rules":)" + GetParam().rules + "}";
  const Read expected = FromDocument(call);
  const Read actual = FromText(call);
  EXPECT_EQ(actual.result, expected.result);
  EXPECT_EQ(RuleSetDifference(actual.set, expected.set), "");
  EXPECT_EQ(actual.messages, expected.messages);
  EXPECT_FALSE(expected.set.rules.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, StreamedReaderTest, ::testing::ValuesIn(OrderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
