#include "rules/rule_json_reader.h"

#include <cstring>
#include <exception>

#include "json/diverted_member.h"
#include "json/json_member.h"
#include "log/logger.h"
#include "rules/rule_list_reading.h"
#include "rules/rule_read_report.h"
#include "rules/rule_stream_reader.h"

namespace {

using vyk::HResult;

constexpr const char16_t* kInvalidParameter = u"%u invalid parameter error\n";

// Logs the failure of a single rule; SetException does the same for a whole set. Both return
// E_FAIL, so a caller can return the call directly.
HResult RuleException() {
  LOG_TRACE(u"%u got exception when covert filter rule\n", VYK_LINE);
  return vyk::kE_FAIL;
}

HResult SetException() {
  LOG_TRACE(u"%u get exception when convert filter rules error\n", VYK_LINE);
  return vyk::kE_FAIL;
}

// The rules of a document's "Rules" value, as the parser's events would
// give them.
StreamedRules StreamDocumentRules(const rapidjson::Value& call, bool collecting) {
  // The reader gets problems to keep only when collecting is set.
  RuleStreamReader reader(collecting);
  // FindMember may only be called on an object. For any other value, or without "Rules", the
  // reader sees no events and Take returns what it holds at that point.
  if (call.IsObject()) {
    const auto rules = call.FindMember("Rules");
    if (rules != call.MemberEnd()) rules->value.Accept(reader);
  }
  return reader.Take();
}

// Fills a ReadProblem from its pending form. A text in the result points into `texts`, so that
// string must outlive the use of the problem.
ReadProblem Placed(const PendingProblem& pending, const std::string& texts) {
  ReadProblem problem;
  problem.member = pending.member;
  problem.test = pending.test;
  problem.found = pending.found;
  problem.consequence = pending.consequence;
  problem.message = pending.message;
  problem.bits = pending.bits;
  // For this consequence the pending value is not a number from the JSON but an offset into the
  // collected texts.
  if (pending.consequence == ReadConsequence::kNoAddress) {
    problem.text = texts.c_str() + pending.value;
  } else {
    problem.value = pending.value;
  }
  // Works out what the narrower member stored: with 16 bits the mask is 0xFFFF, so a value of
  // 65537 was kept as 1. The shift needs bits to be below 64.
  if (pending.consequence == ReadConsequence::kLowBitsKept) {
    problem.kept = pending.value & ((uint64_t{1} << pending.bits) - 1);
  }
  return problem;
}

// Logs (and hands on) the problems from `begin` to `end` in their order.
void Report(const StreamedRules& rules, size_t begin, size_t end, RuleReadReport* report) {
  for (size_t i = begin; i < end; ++i) {
    const PendingProblem& pending = rules.problems[i];
    // The position is set before Raise, so that a problem of the rule itself is not placed at the
    // list element of the one before it.
    if (pending.list == PendingProblem::kNoList) {
      report->LeaveList();
    } else {
      report->AtElement(RuleListReading(pending.list).key, pending.element);
    }
    report->Raise(Placed(pending, rules.texts));
  }
}

// What reading the rule met, and the rule's result, as reading it logs them.
void ReportRule(const StreamedRules& rules, size_t index, RuleReadReport* report) {
  const StreamedRule& rule = rules.rules[index];
  // The problems of all rules lie in one array, and each rule records only where its own end. With
  // ends of 2, 2 and 5, the second rule has none and the third has numbers 2 to 4.
  Report(rules, index == 0 ? 0 : rules.rules[index - 1].problemsEnd, rule.problemsEnd, report);
  // Called for its log line only; the rule's result is already in the StreamedRule.
  if (rule.exception) RuleException();
}

HResult TakeRules(StreamedRules* rules, FilterRuleSet* set, RuleReadReport* report) {
  if (rules->rulesClass != JsonValueClass::kArray) {
    ReadProblem problem;
    problem.member = "Rules";
    problem.test = JsonTest::kArray;
    problem.found = rules->rulesClass;
    problem.consequence = ReadConsequence::kSetRefused;
    problem.message = kInvalidParameter;
    report->Raise(problem);
    return vyk::kE_INVALIDARG;
  }
  set->rules.reserve(set->rules.size() + rules->rules.size());
  // A rule whose reading raised an exception (memory running out) holds what
  // was read before it, which may well pass validation: such a set is not
  // the one the client sent, and is not read at all.
  bool ruleCutShort = false;
  for (size_t i = 0; i < rules->rules.size(); ++i) {
    report->AtRule(i);
    ReportRule(*rules, i, report);
    if (vyk::Failed(rules->rules[i].result)) LOG_ERROR(u"get filter rule from xml error\n");
    ruleCutShort = ruleCutShort || rules->rules[i].exception;
    set->rules.push_back(std::move(rules->rules[i].rule));
  }
  if (rules->outOfMemory) return vyk::kE_OUTOFMEMORY;
  if (rules->exception) return SetException();
  return ruleCutShort ? vyk::kE_FAIL : vyk::kS_OK;
}

// "Version" first: a set whose Version fails reads no rule.
bool ReadVersion(const rapidjson::Value& call, FilterRuleSet* set, RuleReadReport* report) {
  uint64_t version = 0;
  // On failure the set is left as it was.
  if (!ReadJsonU64(call, "Version", &version)) {
    report->Failed(call, "Version", JsonTest::kU64, ReadConsequence::kSetRefused,
                   kInvalidParameter);
    return false;
  }
  set->version = version;
  std::memset(set->reserved, 0, sizeof set->reserved);
  return true;
}

// `streamed` is a callable rather than a value, so that the rules are streamed only once Version
// has been accepted.
template <class StreamedOf>
HResult ReadSet(const rapidjson::Value& call, const StreamedOf& streamed, FilterRuleSet* set,
                ReadProblemSink* sink) {
  try {
    if (set == nullptr) {
      LOG_ERROR(kInvalidParameter, VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    RuleReadReport report(sink);
    if (!ReadVersion(call, set, &report)) return vyk::kE_INVALIDARG;
    return TakeRules(streamed(), set, &report);
  } catch (const std::exception&) {
    // An allocation failure that gets this far also ends as E_FAIL; E_OUTOFMEMORY comes only from
    // the flag that TakeRules checks.
    return SetException();
  }
}

}  // namespace

HResult ReadFilterRuleSet(const rapidjson::Value& call, FilterRuleSet* set, ReadProblemSink* sink) {
  // Declared outside the lambda because TakeRules works through the returned pointer after the
  // lambda has ended.
  StreamedRules rules;
  return ReadSet(
      call,
      [&] {
        rules = StreamDocumentRules(call, sink != nullptr);
        return &rules;
      },
      set, sink);
}

bool ParseTextReadingRules(rapidjson::Document& document, const char* text, size_t length,
                           const json::DivertedMember& rulesAt, StreamedRules* rules) {
  RuleStreamReader reader(false);
  const bool parsed = json::ParseBoundedDivertingText(document, text, length, rulesAt, reader);
  *rules = reader.Take();
  return parsed;
}

// For rules that were streamed beforehand; `call` then supplies only Version. The rules are moved
// out of `rules`, so it serves for one read.
HResult ReadFilterRuleSet(const rapidjson::Value& call, StreamedRules* rules, FilterRuleSet* set,
                          ReadProblemSink* sink) {
  return ReadSet(
      call, [rules] { return rules; }, set, sink);
}

HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule, ReadProblemSink* sink) {
  if (rule == nullptr) return vyk::kE_INVALIDARG;
  try {
    // Here the reader is given the caller's rule to fill, so no set is involved.
    RuleStreamReader reader(sink != nullptr, rule);
    object.Accept(reader);
    const StreamedRules read = reader.Take();
    // A value that produced no rule at all has no result to return.
    if (read.rules.empty()) return vyk::kE_FAIL;
    RuleReadReport report(sink);
    ReportRule(read, 0, &report);
    return read.rules[0].result;
  } catch (const std::exception&) {
    return RuleException();
  }
}
