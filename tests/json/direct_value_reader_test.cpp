// A diverted array read straight from the text must give its handler the
// events that rapidjson's Reader gives for the same value, and the whole text
// must parse exactly when rapidjson parses it: the tokens read in place, the
// ones handed to rapidjson, and every way of not being JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json/bounded_parse.h"
#include "json/diverted_member.h"

namespace {

// Every event as text, strings with their length.
class EventLog {
 public:
  using Ch = char;

  // Every event goes through Add, which returns true, so the log never stops a parse and a failed
  // one is due to the text alone.
  bool Null() { return Add("null"); }
  bool Bool(bool b) { return Add(b ? "true" : "false"); }
  bool Int(int i) { return Add("int " + std::to_string(i)); }
  bool Uint(unsigned u) { return Add("uint " + std::to_string(u)); }
  bool Int64(int64_t i) { return Add("int64 " + std::to_string(i)); }
  bool Uint64(uint64_t u) { return Add("uint64 " + std::to_string(u)); }
  bool Double(double d) {
    // The bit pattern is logged instead of a decimal text, so that -0.0 differs from 0.0 and a
    // difference in the last bit of a rounded number shows up.
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Add("double " + std::to_string(bits));
  }
  bool RawNumber(const Ch* s, rapidjson::SizeType n, bool) {
    return Add("raw " + std::string(s, n));
  }
  bool String(const Ch* s, rapidjson::SizeType n, bool) {
    return Add("string " + std::string(s, n));
  }
  bool Key(const Ch* s, rapidjson::SizeType n, bool) { return Add("key " + std::string(s, n)); }
  bool StartObject() { return Add("{"); }
  // The count that comes with the closing event is logged as well, so a reader that delivers the
  // right members but miscounts them is caught.
  bool EndObject(rapidjson::SizeType n) { return Add("} " + std::to_string(n)); }
  bool StartArray() { return Add("["); }
  bool EndArray(rapidjson::SizeType n) { return Add("] " + std::to_string(n)); }

  std::vector<std::string> events;

 private:
  bool Add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

// rapidjson's own events for the value alone; empty when it is no JSON.
std::vector<std::string> ReaderEvents(const std::string& value) {
  // The handler may have received events before the error was found; they are dropped, so a bad
  // value gives an empty list.
  EventLog log;
  rapidjson::Reader reader;
  rapidjson::StringStream text(value.c_str());
  if (reader.Parse(text, log).IsError()) return {};
  return log.events;
}

// After a failed parse the events may be a partial list, so they mean something only when parsed
// is true.
struct Diverted {
  bool parsed = false;
  std::vector<std::string> events;
};

// Diverts the outermost object's member "a" to the log and leaves the other members to the
// document, which is thrown away here.
Diverted DivertedEvents(const std::string& whole) {
  Diverted diverted;
  rapidjson::Document rest;
  EventLog log;
  diverted.parsed =
      json::ParseBoundedDiverting(rest, whole.c_str(), json::DivertedMember{nullptr, 0, "a"}, log);
  diverted.events = log.events;
  return diverted;
}

// Nested(3) is "[[[]]]": the innermost array is empty and the depth equals the argument.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ValueCase {
  const char* name;
  std::string value;  // the diverted member's value
};

// The number rows sit on the edges where the event type changes: 4294967295 is still a uint and
// 4294967296 a uint64, while 18446744073709551616 no longer fits and becomes a double. For the
// depth rows, the outer object and the diverted array take two levels, so kMaxJsonDepth - 2 more
// reach the bound exactly and one further array or object exceeds it.
std::vector<ValueCase> ValueCases() {
  return {
      {"plain", R"([1,"a",{"k":"v","n":[2]},[],{},null,true,false])"},
      {"spaces", "[ \t\r\n1 ,\n{ \"k\" :\t2 , \"m\" : [ ] } ,\"s\" ] "},
      {"unsigned_bounds",
       "[0,4294967295,4294967296,999999999999999999,1000000000000000000,"
       "18446744073709551615,18446744073709551616,123456789012345678901]"},
      {"signed_bounds",
       "[-0,-1,-2147483648,-2147483649,-999999999999999999,"
       "-1000000000000000000,-9223372036854775808,-9223372036854775809]"},
      {"fractions", "[1.5,-0.0,0.25,1e3,1E-2,-2e+2,12345678901234567890.5,1e400]"},
      {"escapes", R"(["a\nb","\u00e9\t","\ud83d\ude00","\/\\\"","C:\\Program Files\\x"])"},
      {"escaped_names", R"([{"k\u0041":1,"\"":2,"":3}])"},
      {"raw_bytes", "[\"\xc3\xa9\xff\x80\",{\"\xe2\x82\xac\":1}]"},
      {"duplicates", R"([{"k":1,"k":"x"}])"},
      // The diverted array is open at depth 2.
      {"nested_at_bound", "[" + Nested(json::kMaxJsonDepth - 2) + "]"},
      {"nested_past_bound", "[" + Nested(json::kMaxJsonDepth - 1) + "]"},
      {"object_past_bound", "[" + std::string(json::kMaxJsonDepth - 2, '[') + "{}" +
                                std::string(json::kMaxJsonDepth - 2, ']') + "]"},
      {"empty", "[]"},
      {"not_an_array", R"({"k":[1,2]})"},
      {"leading_zero", "[01]"},
      {"trailing_comma", "[1,]"},
      {"comma_only", "[,]"},
      {"lone_minus", "[-]"},
      {"minus_letter", "[-a]"},
      {"bare_point", "[1.]"},
      {"bare_exponent", "[1e]"},
      {"infinity", "[Infinity,-Infinity,NaN]"},
      {"short_literals", "[nul]"},
      {"wrong_literal", "[tru]"},
      {"literal_run_on", "[nulll]"},
      {"control_in_string", "[\"a\x01\"]"},
      {"bad_escape", R"(["a\x"])"},
      {"lone_high_surrogate", R"(["\ud800"])"},
      {"lone_low_surrogate", R"(["\udc00"])"},
      {"short_unicode", R"(["\u12"])"},
      {"missing_colon", R"([{"k" 1}])"},
      {"object_trailing_comma", R"([{"k":1,}])"},
      {"number_name", R"([{1:2}])"},
      {"escaped_name_unterminated", R"([{"k\n)"},
      {"missing_comma", "[1 2]"},
      {"unterminated_string", "[\"abc"},
      {"unterminated_array", "[1"},
      {"open_only", "["},
      {"unterminated_object", R"([{"k":1)"},
      {"single_quotes", "['a']"},
      {"comment", "[1/*x*/]"},
  };
}

class DirectValueReaderTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DirectValueReaderTest, SameEventsAndVerdictAsRapidjson) {
  // Members stand on both sides of the diverted one, so the parser has to enter and leave it at
  // the right places. The inner "a" under "c" must not be diverted: its [2] would add events to
  // the log.
  const std::string whole = R"({"b":[1],"a":)" + GetParam().value + R"(,"c":{"a":[2]}})";
  rapidjson::Document document;
  // The expected verdict comes from the whole text under the same depth bound. The value alone
  // would not do, since the plain Reader in ReaderEvents has no such bound and accepts the rows
  // that are too deep.
  const bool parsed = json::ParseBounded(document, whole.c_str());
  const Diverted diverted = DivertedEvents(whole);
  EXPECT_EQ(diverted.parsed, parsed);
  if (parsed) {
    EXPECT_EQ(diverted.events, ReaderEvents(GetParam().value));
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DirectValueReaderTest, ::testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest of the text still becomes the document, with null for the
// diverted value, after an array read from the text.
TEST(DirectValueReader, ParserGoesOnAfterTheArray) {
  rapidjson::Document rest;
  EventLog log;
  // Blanks follow the last element and the closing bracket, so the parser has to resume at the
  // right character. The assertion ends the test on failure, as the lookups below need a parsed
  // object.
  ASSERT_TRUE(json::ParseBoundedDiverting(rest, R"({"a":[{"x":"y"}, 5 ] ,"b":[true]})",
                                          json::DivertedMember{nullptr, 0, "a"}, log));
  EXPECT_TRUE(rest["a"].IsNull());
  ASSERT_TRUE(rest["b"].IsArray());
  EXPECT_TRUE(rest["b"][0].GetBool());
  // The closing events carry 1 member and 2 elements, and the 5 arrives as a uint because it has
  // no sign.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"[", "{", "key x", "string y", "} 1", "uint 5", "] 2"}));
}

}  // namespace
