// The rule reader against the document-based reader that it replaced (the
// oracle, oracle/): the same bytes go to both, read as the service reads a
// "Call" object, and both must give the same result, the same rules, the
// same problems and the same logged messages. The product's reader of a
// document (and of one rule) must agree as well, and the rule writer must
// write the rules read as the rapidjson-based writer it replaced did.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/rules/fuzz_check.h"
#include "fuzz/rules/oracle/dom_rule_reader.h"
#include "fuzz/rules/oracle/dom_rule_writer.h"
#include "json/bounded_parse.h"
#include "json/diverted_member.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_json_writer.h"
#include "rules/rule_stream_reader.h"
#include "service/command_json.h"
#include "tests/rules_support/rule_compare.h"
#include "tests/support/fake_base_library.h"

namespace {

// A problem as its parts, texts copied.
std::string Describe(const ReadProblem& p) {
  std::string text =
      p.pointer + "|" + std::to_string(p.rule) + "|" + (p.list ? p.list : "-") + "|" +
      std::to_string(p.element) + "|" + (p.member ? p.member : "-") + "|" +
      std::to_string(static_cast<int>(p.test)) + "|" + std::to_string(static_cast<int>(p.found)) +
      "|" + std::to_string(static_cast<int>(p.consequence)) + "|" + std::to_string(p.value) + "|" +
      std::to_string(p.kept) + "|" + std::to_string(p.bits) + "|" + (p.text ? p.text : "-") + "|";
  if (p.message != nullptr) {
    for (const char16_t* c = p.message; *c != 0; ++c) text += static_cast<char>(*c);
  }
  return text;
}

class RecordingSink : public ReadProblemSink {
 public:
  void OnReadProblem(const ReadProblem& problem) override { problems.push_back(Describe(problem)); }
  std::vector<std::string> problems;
};

struct Outcome {
  vyk::HResult result = 0;
  FilterRuleSet set;
  std::vector<std::string> problems;
  std::vector<std::string> messages;
};

std::vector<std::string> TakeMessages() {
  std::vector<std::string> messages;
  for (const test_support::LoggedMessage& m : test_support::LoggedMessages()) {
    messages.push_back(std::to_string(m.level) + " " + m.text);
  }
  test_support::ClearLoggedMessages();
  return messages;
}

template <class Read>
Outcome Run(bool withSink, const Read& read) {
  Outcome outcome;
  outcome.set.version = 0;
  RecordingSink sink;
  test_support::ClearLoggedMessages();
  outcome.result = read(&outcome.set, withSink ? &sink : nullptr);
  outcome.problems = sink.problems;
  outcome.messages = TakeMessages();
  return outcome;
}

void ExpectSame(const Outcome& expected, const Outcome& actual) {
  FUZZ_CHECK(expected.result == actual.result);
  if (!RuleSetDifference(expected.set, actual.set).empty())
    std::fprintf(stderr, "%s\n", RuleSetDifference(expected.set, actual.set).c_str());
  FUZZ_CHECK(RuleSetDifference(expected.set, actual.set).empty());
  if (expected.problems != actual.problems) {
    for (const std::string& p : expected.problems) std::fprintf(stderr, "E %s\n", p.c_str());
    for (const std::string& p : actual.problems) std::fprintf(stderr, "A %s\n", p.c_str());
  }
  FUZZ_CHECK(expected.problems == actual.problems);
  FUZZ_CHECK(expected.messages == actual.messages);
}

void CompareSets(const std::string& text, const rapidjson::Document& document, bool withSink) {
  const Outcome oracle = Run(withSink, [&](FilterRuleSet* set, ReadProblemSink* sink) {
    return oracle::ReadFilterRuleSet(document, set, sink);
  });
  // As the service reads a request: "Rules" from the parser's events.
  rapidjson::Document rest;
  RuleStreamReader reader(withSink);
  const json::DivertedMember rules{nullptr, 0, "Rules"};
  FUZZ_CHECK(json::ParseBoundedDiverting(rest, text.c_str(), rules, reader));
  StreamedRules streamed = reader.Take();
  ExpectSame(oracle, Run(withSink, [&](FilterRuleSet* set, ReadProblemSink* sink) {
               return ReadFilterRuleSet(rest, &streamed, set, sink);
             }));
  ExpectSame(oracle, Run(withSink, [&](FilterRuleSet* set, ReadProblemSink* sink) {
               return ReadFilterRuleSet(document, set, sink);
             }));
}

// The same bytes as the "Call" of a request, as the service parses it; the
// members that follow, of the same names, must change nothing.
void CompareRequest(const std::string& text, const rapidjson::Document& document) {
  if (!document.IsObject()) return;
  const std::string request = R"({"root":{"NetFilterCtrl":{"Call":)" + text +
                              R"(,"Call":{"Rules":7}},"NetFilterCtrl":{"Call":{}}},"root":8})";
  rapidjson::Document whole;
  if (!json::ParseBounded(whole, request.c_str())) return;  // nested too deep once wrapped
  CommandRequest parsed;
  FUZZ_CHECK(ParseCommandJson(request.c_str(), request.size(), &parsed) == vyk::kS_OK);
  const rapidjson::Value& call = *parsed.request.call;
  StreamedRules& streamed = parsed.rules;
  // The service reads with no sink.
  ExpectSame(Run(false,
                 [&](FilterRuleSet* set, ReadProblemSink* sink) {
                   return oracle::ReadFilterRuleSet(document, set, sink);
                 }),
             Run(false, [&](FilterRuleSet* set, ReadProblemSink* sink) {
               return ReadFilterRuleSet(call, &streamed, set, sink);
             }));
}

// What a writer of rules gives for the set: the text and the messages.
template <class Write>
std::vector<std::string> Written(const Write& write) {
  test_support::ClearLoggedMessages();
  rapidjson::StringBuffer text;
  RuleJsonWriter writer(text);
  writer.StartObject();
  const vyk::HResult result = write(&writer);
  writer.EndObject();
  std::vector<std::string> written = TakeMessages();
  written.push_back(std::to_string(result) + " " + text.GetString());
  return written;
}

// The rules read, written back by the writer and by the one it replaced,
// for the module of the first rule: the same bytes.
void CompareWriters(const rapidjson::Document& document) {
  FilterRuleSet set;
  test_support::ClearLoggedMessages();
  if (oracle::ReadFilterRuleSet(document, &set) != vyk::kS_OK) return;
  const int32_t module = set.rules.empty() || !set.rules[0] ? 1 : set.rules[0]->mid;
  FUZZ_CHECK(Written([&](RuleJsonWriter* w) {
               return oracle::WriteFilterRules(&set, module, w);
             }) == Written([&](RuleJsonWriter* w) { return WriteFilterRules(&set, module, w); }));
}

// The first element of "Rules" read alone, into a rule that holds entries
// already.
void CompareFirstRule(const rapidjson::Document& document) {
  if (!document.IsObject()) return;
  const auto rules = document.FindMember("Rules");
  if (rules == document.MemberEnd() || !rules->value.IsArray() || rules->value.Empty()) return;
  const rapidjson::Value& first = rules->value[0];
  const auto read = [&](auto readRule) {
    Outcome outcome;
    RecordingSink sink;
    auto rule = std::make_unique<FilterRule>();
    rule->action = 9;
    rule->macs.push_back(MacEntry{});
    rule->logs.push_back(LogEntry{});
    test_support::ClearLoggedMessages();
    outcome.result = readRule(first, rule.get(), &sink);
    outcome.set.rules.push_back(std::move(rule));
    outcome.problems = sink.problems;
    outcome.messages = TakeMessages();
    return outcome;
  };
  ExpectSame(read([](const rapidjson::Value& v, FilterRule* r, ReadProblemSink* s) {
               return oracle::ReadFilterRule(v, r, s);
             }),
             read([](const rapidjson::Value& v, FilterRule* r, ReadProblemSink* s) {
               return ReadFilterRule(v, r, s);
             }));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  test_support::FakeBaseOptions options;
  options.logConfig = std::string("log_level=0\n");
  test_support::InstallFakeBaseLibrary(options);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rapidjson::Document document;
  const bool parsed = json::ParseBounded(document, text.c_str());
  rapidjson::Document rest;
  RuleStreamReader reader(false);
  FUZZ_CHECK(json::ParseBoundedDiverting(
                 rest, text.c_str(), json::DivertedMember{nullptr, 0, "Rules"}, reader) == parsed);
  if (!parsed) return 0;
  CompareSets(text, document, false);
  CompareSets(text, document, true);
  CompareRequest(text, document);
  CompareFirstRule(document);
  CompareWriters(document);
  return 0;
}
