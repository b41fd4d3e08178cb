#include "service/rpc_command.h"
#include "tests/support/service_calls.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "json/bounded_parse.h"
#include "platform/platform.h"

namespace {

// The process id as the response carries it, padded with zeros to ten digits: 1234 gives
// "0000001234". Ten digits hold the largest 32-bit id, 4294967295.
std::string Pid10() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

// Puts the text in as raw JSON, without quoting it, so that a case can give an array or a broken
// value as the Call.
std::string Envelope(const std::string& call) {
  return R"({"root":{"NetFilterCtrl":{"Call":)" + call + "}}}";
}

// Nested(2) is "[[]]", a valid array of depth 2.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// kNone stands for an empty response, kPid for the text of Pid10.
enum class Answer { kNone, kPid };

struct EnvelopeCase {
  const char* name;
  std::string json;
  vyk::HResult result;
  Answer answer;
};

// A Method that is a string but not a known name gives E_NOTIMPL and still answers the id; a
// missing or mistyped step on the way to it gives E_INVALIDARG and no text. The envelope and its
// Call add four levels of their own, so "deep_member" reaches 304 and is refused, while
// "nested_within_bound" reaches 204 and passes.
std::vector<EnvelopeCase> EnvelopeCases() {
  return {
      {"get_svc_pid", Envelope(R"({"Method":"GetSvcPID"})"), vyk::kS_OK, Answer::kPid},
      {"extra_members", R"({"x":1,"root":{"a":[],"NetFilterCtrl":{"Call":{"Method":"GetSvcPID","k":{}}}}})",
       vyk::kS_OK, Answer::kPid},
      {"first_duplicate_counts", Envelope(R"({"Method":"GetSvcPID","Method":"Nope"})"),
       vyk::kS_OK, Answer::kPid},
      {"lower_case_method", Envelope(R"({"Method":"install"})"), vyk::kE_NOTIMPL, Answer::kPid},
      {"unknown_method", Envelope(R"({"Method":"Format"})"), vyk::kE_NOTIMPL, Answer::kPid},
      {"method_with_nul", Envelope(R"({"Method":"GetSvcPID\u0000"})"), vyk::kE_NOTIMPL,
       Answer::kPid},
      {"method_number", Envelope(R"({"Method":7})"), vyk::kE_INVALIDARG, Answer::kNone},
      {"method_missing", Envelope(R"({"method":"GetSvcPID"})"), vyk::kE_INVALIDARG, Answer::kNone},
      {"call_array", Envelope(R"([{"Method":"GetSvcPID"}])"), vyk::kE_INVALIDARG, Answer::kNone},
      {"call_missing", R"({"root":{"NetFilterCtrl":{}}})", vyk::kE_INVALIDARG, Answer::kNone},
      {"command_set_null", R"({"root":{"NetFilterCtrl":null}})", vyk::kE_INVALIDARG,
       Answer::kNone},
      {"root_string", R"({"root":"x"})", vyk::kE_INVALIDARG, Answer::kNone},
      {"top_array", R"([1,2])", vyk::kE_INVALIDARG, Answer::kNone},
      {"empty", "", vyk::kE_INVALIDARG, Answer::kNone},
      {"not_json", "{root", vyk::kE_INVALIDARG, Answer::kNone},
      {"trailing_text", Envelope(R"({"Method":"GetSvcPID"})") + "x", vyk::kE_INVALIDARG,
       Answer::kNone},
      {"deep_array_alone", std::string(100000, '['), vyk::kE_INVALIDARG, Answer::kNone},
      {"deep_valid_array", Nested(100000), vyk::kE_INVALIDARG, Answer::kNone},
      {"deep_member", Envelope(R"({"Method":"GetSvcPID","x":)" + Nested(300) + "}"),
       vyk::kE_INVALIDARG, Answer::kNone},
      {"nested_within_bound", Envelope(R"({"Method":"GetSvcPID","x":)" + Nested(200) + "}"),
       vyk::kS_OK, Answer::kPid},
      {"brackets_in_strings", Envelope(R"({"Method":"GetSvcPID","x":")" + std::string(5000, '[') +
                                       R"(\"{{"})"),
       vyk::kS_OK, Answer::kPid},
  };
}

class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, ResultAndResponse) {
  const EnvelopeCase& c = GetParam();
  // Starts with text in it, to show that a refused command empties the response too and does not
  // leave the old content standing.
  std::string response = "left over";
  EXPECT_EQ(ProcessRpcCommand(c.json.c_str(), response), c.result);
  EXPECT_EQ(response, c.answer == Answer::kPid ? Pid10() : "");
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, EnvelopeTest, ::testing::ValuesIn(EnvelopeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Envelope, MissingTextIsInvalid) {
  std::string response;
  EXPECT_EQ(ProcessRpcCommand(nullptr, response), vyk::kE_INVALIDARG);
}

// An escaped quote does not end a string, but the quote after an escaped backslash does. Closing
// brackets without an opening one do not take the depth below zero: "]]][[" counts 2, not -1.
TEST(BoundedParse, DepthCountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* text;
    size_t depth;
  } cases[] = {
      {"1", 0}, {"[]", 1}, {"[[],[[]]]", 3}, {R"({"a":{"b":[1]}})", 3},
      {R"(["[[[", "\"[["])", 1}, {R"(["\\", [[]]])", 3}, {"]]][[", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::NestingDepth(c.text, std::strlen(c.text), 100), c.depth) << c.text;
  }
}

TEST(BoundedParse, BoundIsInclusive) {
  rapidjson::Document document;
  EXPECT_TRUE(json::ParseBounded(document, Nested(json::kMaxJsonDepth).c_str()));
  rapidjson::Document deeper;
  EXPECT_FALSE(json::ParseBounded(deeper, Nested(json::kMaxJsonDepth + 1).c_str()));
  // A refused text leaves the document null and with its parse error set, so a caller can tell by
  // either.
  EXPECT_TRUE(deeper.IsNull());
  EXPECT_TRUE(deeper.HasParseError());
}

}  // namespace
