// The problems that the JSON rule reader reports to a sink: the member's
// pointer, what it had to be and was, and what the reader did; the service's
// log is the same with a sink and without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/rule_json_reader.h"
#include "tests/rules/logged_messages.h"

namespace {

// Feeds small JSON rule sets to ReadFilterRuleSet and checks what it reports to a sink against a
// table, and against the log. The JSON is made by editing two template strings, so a case differs
// from a well-formed rule only in the part it tests. LogOfReading parses that text, clears the
// shared log, reads the rules and returns the messages; meanwhile Collected copies each reported
// problem, in the order of the reports. The tests then look problems up by pointer, by position or
// by their message.
class Collected final : public ReadProblemSink {
 public:
  // Keeps problems and texts in step, so texts[i] belongs to problems[i]. A null text is stored as
  // an empty string, because a std::string must not be built from a null pointer. The text pointer
  // inside the copied problem must not be read after the report.
  void OnReadProblem(const ReadProblem& problem) override {
    problems.push_back(problem);
    texts.push_back(problem.text != nullptr ? problem.text : "");
  }
  std::vector<ReadProblem> problems;
  std::vector<std::string> texts;  // a problem's text lives only during the report
};

// Returns only the messages of this one read; the rules themselves are dropped. The sink may be
// null, which reads without reporting. The parse check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value.
std::vector<test_support::LoggedMessage> LogOfReading(const std::string& json,
                                                      ReadProblemSink* sink) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  EXPECT_FALSE(document.HasParseError()) << json;
  FilterRuleSet set;
  // Must come right before the read, or messages of an earlier call would be counted as this
  // one's.
  ClearLog();
  ReadFilterRuleSet(document, &set, sink);
  return test_support::LoggedMessages();
}

// The members stand without braces and without a trailing comma, so that Rule can join them to the
// lists. ScalarsWith finds members by this exact spelling, with no space around the colons.
const char kScalars[] =
    R"("Action":1,"Direction":1,"Ethernet":0,"Protocol":0,"liFlow":0,"MID":1,"ID":1,)"
    R"("Priority":0,"PerSeconds":0,"CntInTime":0,"DnsPort":53)";
// RuleWithList searches for a name followed by :[] and so needs each list empty and written
// without spaces.
const char kLists[] = R"("Macs":[],"IPs":[],"Ports":[],"Payloads":[],"DomainsList":[],"Logs":[])";

std::string Set(const std::string& rules) { return R"({"Version":2,"Rules":[)" + rules + "]}"; }
std::string Rule(const std::string& scalars, const std::string& lists) {
  return "{" + scalars + "," + lists + "}";
}
// Puts one filled list in place of its empty one. The key is the text before the first colon,
// quotes included: for "Macs":[1] it is 6 characters long, and the 9 characters of "Macs":[] are
// replaced. The list must be one of those in kLists; for another name find gives npos and replace
// throws.
std::string RuleWithList(const std::string& list) {
  std::string lists = kLists;
  const std::string key = list.substr(0, list.find(':'));
  const size_t at = lists.find(key + ":[]");
  lists.replace(at, key.size() + 3, list);
  return Rule(kScalars, lists);
}

// Gives one scalar another value, or takes it away when value is empty. A removed member is
// replaced by "Dummy":0, which keeps the commas valid wherever it stood. The quote before the key
// matters: without it, a search for ID would stop inside MID.
std::string ScalarsWith(const std::string& key, const std::string& value) {
  std::string scalars = kScalars;
  const size_t at = scalars.find("\"" + key + "\":");
  // DnsPort is last and has no comma after it, so npos here means that the member runs to the end
  // of the string.
  const size_t end = scalars.find(',', at);
  scalars.replace(at, (end == std::string::npos ? scalars.size() : end) - at,
                  value.empty() ? std::string("\"Dummy\":0") : "\"" + key + "\":" + value);
  return scalars;
}

// One faulty JSON text and the problem expected at pointer. Other problems that the same text
// causes are not looked at.
struct ProblemCase {
  const char* name;
  std::string json;
  const char* pointer;
  JsonTest test;
  JsonValueClass found;
  ReadConsequence consequence;
  bool logged;  // the problem has one of the service's messages
  // Zero in value or kept means that the field is not compared, so a case cannot demand a zero.
  uint64_t value = 0;
  uint64_t kept = 0;
};

TEST(ReadProblems, EachProblemNamesItsMemberAndWhatTheReaderDid) {
  using C = ReadConsequence;
  using V = JsonValueClass;
  // Every member of a MAC element but Src5, so that exactly one byte is absent.
  const std::string kMac =
      R"("Ip":1,"MacAddress0":1,"MacAddress1":1,"MacAddress2":1,"MacAddress3":1,"MacAddress4":1,)"
      R"("MacAddress5":1,"Type":1,"Dest0":0,"Dest1":0,"Dest2":0,"Dest3":0,"Dest4":0,"Dest5":0,)"
      R"("Src0":0,"Src1":0,"Src2":0,"Src3":0,"Src4":0)";
  // Numbers too wide for their field keep their low bits: Direction 257 is 0x101 and keeps 1;
  // Offset -40000 keeps its low 16 bits, 65536 - 40000 = 25536 = 0x63C0, while value holds the
  // whole number sign-extended to 64 bits. In the missing pattern byte case Size is 3 and only b0
  // is given, so the pointer names b1 and value is 2, for b1 and b2.
  const ProblemCase cases[] = {
      {"version a string", R"({"Version":"2","Rules":[]})", "/Version", JsonTest::kU64, V::kString,
       C::kSetRefused, true},
      {"rules absent", R"({"Version":2})", "/Rules", JsonTest::kArray, V::kAbsent, C::kSetRefused,
       true},
      {"rule not an object", Set("7"), "/Rules/0", JsonTest::kObject, V::kNumber, C::kRuleEnds,
       true},
      {"scalar null", Set(Rule(ScalarsWith("Priority", "null"), kLists)), "/Rules/0/Priority",
       JsonTest::kU32, V::kNull, C::kRuleEnds, true},
      {"scalar negative", Set(Rule(ScalarsWith("Action", "-1"), kLists)), "/Rules/0/Action",
       JsonTest::kU32, V::kNumber, C::kRuleEnds, true},
      {"scalar too wide", Set(Rule(ScalarsWith("Direction", "257"), kLists)), "/Rules/0/Direction",
       JsonTest::kU32, V::kNumber, C::kLowBitsKept, false, 257, 1},
      {"list an object", Set(Rule(kScalars, R"("Macs":{})")), "/Rules/0/Macs", JsonTest::kArray,
       V::kObject, C::kRuleEnds, true},
      {"mac byte missing", Set(RuleWithList("\"Macs\":[{" + kMac + "}]")), "/Rules/0/Macs/0/Src5",
       JsonTest::kU32, V::kAbsent, C::kMacBytesLeftZero, true, 1},
      {"mac element not an object", Set(RuleWithList(R"("Macs":[1])")), "/Rules/0/Macs/0/Ip",
       JsonTest::kU32, V::kAbsent, C::kEntrySkipped, true},
      {"address no address",
       Set(RuleWithList(R"("IPs":[{"ipv4AddrLow":"1.2.3","ipv4AddrHigh":"1"}])")),
       "/Rules/0/IPs/0/ipv4AddrLow", JsonTest::kString, V::kString, C::kNoAddress, false},
      {"address a number", Set(RuleWithList(R"("IPs":[{"ipv4AddrLow":1,"ipv4AddrHigh":"1"}])")),
       "/Rules/0/IPs/0/ipv4AddrLow", JsonTest::kString, V::kNumber, C::kEntrySkipped, true},
      {"port boolean",
       Set(RuleWithList(
           R"("Ports":[{"localPortLow":true,"localPortHigh":1,"remotePortLow":1,"remotePortHigh":1}])")),
       "/Rules/0/Ports/0/localPortLow", JsonTest::kU32, V::kBoolean, C::kEntrySkipped, true},
      {"payload offset too wide",
       Set(RuleWithList(R"("Payloads":[{"Offset":-40000,"Depth":0,"Ctrl":0,"Calc":0,"Size":0}])")),
       "/Rules/0/Payloads/0/Offset", JsonTest::kI32, V::kNumber, C::kLowBitsKept, false,
       static_cast<uint64_t>(int64_t{-40000}), 0x63C0},
      {"payload size above 16",
       Set(RuleWithList(R"("Payloads":[{"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":17}])")),
       "/Rules/0/Payloads/0/Size", JsonTest::kU32, V::kNumber, C::kPatternCapped, true, 17},
      {"pattern byte missing",
       Set(RuleWithList(
           R"("Payloads":[{"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":3,"b0":1}])")),
       "/Rules/0/Payloads/0/b1", JsonTest::kU32, V::kAbsent, C::kPatternBytesLeftZero, true, 2},
      {"domain name a number", Set(RuleWithList(R"("DomainsList":[{},{"Name":5}])")),
       "/Rules/0/DomainsList/1/Name", JsonTest::kString, V::kNumber, C::kEntrySkipped, true},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    Collected sink;
    LogOfReading(c.json, &sink);
    // One text can cause several problems, so the expected one is searched for by pointer; if two
    // had the same pointer, the last would be taken.
    const ReadProblem* found = nullptr;
    for (const ReadProblem& problem : sink.problems) {
      if (problem.pointer == c.pointer) found = &problem;
    }
    // Has to stop the test, since the lines below dereference found.
    ASSERT_NE(found, nullptr) << c.json;
    EXPECT_EQ(found->test, c.test);
    EXPECT_EQ(found->found, c.found);
    EXPECT_EQ(found->consequence, c.consequence);
    // A null message marks a problem that goes to the sink but not to the log.
    EXPECT_EQ(found->message != nullptr, c.logged);
    if (c.value != 0) {
      EXPECT_EQ(found->value, c.value);
    }
    if (c.kept != 0) {
      EXPECT_EQ(found->kept, c.kept);
    }
  }
}

// The first rule is well formed, which makes the faulty one index 1 and shows that rules are
// counted from zero. Each port element lacks several members yet gives one problem, as the reader
// leaves an element at its first bad member: the second has localPortLow, so it fails at
// localPortHigh.
TEST(ReadProblems, PlacesMatchThePointer) {
  Collected sink;
  LogOfReading(
      Set(Rule(kScalars, kLists) + "," + RuleWithList(R"("Ports":[{},{"localPortLow":1}])")),
      &sink);
  ASSERT_EQ(sink.problems.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const ReadProblem& problem = sink.problems[i];
    EXPECT_EQ(problem.rule, 1u);
    EXPECT_STREQ(problem.list, "Ports");
    EXPECT_EQ(problem.element, i);
  }
  EXPECT_EQ(sink.problems[1].pointer, "/Rules/1/Ports/1/localPortHigh");
}

TEST(ReadProblems, AddressesThatReadAsAllOnesAreNotProblems) {
  // Both are addresses (the single number form too), though they read as the
  // value that stands for no address.
  Collected sink;
  // 4294967295 is 0xFFFFFFFF, the same 32 bits as 255.255.255.255.
  LogOfReading(
      Set(RuleWithList(R"("IPs":[{"ipv4AddrLow":"255.255.255.255","ipv4AddrHigh":"4294967295"}])")),
      &sink);
  EXPECT_TRUE(sink.problems.empty());
}

TEST(ReadProblems, TheLogIsTheSameWithAndWithoutASinkAndFollowsTheProblems) {
  // Four rules, each with its own fault: a Direction too wide, which has no message; a pattern of
  // Size 20 without bytes, which gives two; a log entry without Protocol; and a rule without ID.
  const std::string json =
      Set(Rule(ScalarsWith("Direction", "300"), kLists) + "," +
          RuleWithList(R"("Payloads":[{"Offset":0,"Depth":0,"Ctrl":0,"Calc":0,"Size":20}])") + "," +
          RuleWithList(R"("Logs":[{"Ethernet":1}])") + "," + Rule(ScalarsWith("ID", ""), kLists));
  Collected sink;
  const auto withSink = LogOfReading(json, &sink);
  const auto without = LogOfReading(json, nullptr);
  // Stops on unequal sizes, because the loop indexes both lists with one counter.
  ASSERT_EQ(withSink.size(), without.size());
  for (size_t i = 0; i < withSink.size(); ++i) {
    EXPECT_EQ(withSink[i].level, without[i].level);
    EXPECT_EQ(withSink[i].text, without[i].text);
  }
  // Each logged problem's message appears in the log in the order of the
  // problems (between them the reader logs its per-rule line).
  std::vector<std::string> expected;
  std::string words;
  for (const ReadProblem& problem : sink.problems) {
    if (problem.message == nullptr) continue;
    // The fixed words after the line number, up to the next argument.
    const std::u16string message = problem.message;
    // Skips to the character after the first space. The end is the next argument or, without one,
    // the last character, which is left out. The cast to char in the loop holds for ASCII messages
    // only.
    const size_t begin = message.find(u' ') + 1;
    const size_t end = std::min(message.find(u'%', begin), message.size() - 1);
    for (size_t i = begin; i < end; ++i) words.push_back(static_cast<char>(message[i]));
    expected.push_back(words);
    words.clear();
  }
  // Checked before the search, which would pass with nothing to find if no problem had a message.
  ASSERT_EQ(expected.size(), 4u);  // cap, first pattern byte, log Protocol, ID
  // Walks the log once and moves on to the next expected text only when the current one is found.
  // Unrelated lines in between are passed over, but a message that is missing or out of order
  // leaves next short of the end.
  size_t next = 0;
  for (const auto& message : withSink) {
    if (next < expected.size() && message.text.find(expected[next]) != std::string::npos) ++next;
  }
  EXPECT_EQ(next, expected.size());
}

}  // namespace
