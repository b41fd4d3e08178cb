// Filter rules from the JSON of a command's "Call" object.
#pragma once

#include "json/json.h"
#include "rules/filter_rule.h"
#include "rules/rule_read_problem.h"
#include "rules/streamed_rules.h"

namespace json {
struct DivertedMember;  // json/diverted_member.h
}  // namespace json

// Reads "Version" and "Rules" into `set`, appending every rule, also one
// read only in part (validation decides later). S_OK, E_INVALIDARG,
// E_OUTOFMEMORY or E_FAIL (also when reading a rule raised an exception: the
// set is then not the one sent); the caller releases the set on every path.
// Each problem met is logged with its message, if it has one, and handed to
// `sink` when one is given (rule_read_problem.h), in reading order.
vyk::HResult ReadFilterRuleSet(const rapidjson::Value& call, FilterRuleSet* set,
                               ReadProblemSink* sink = nullptr);

// Parses the `length` bytes of a command's JSON text into `document` as
// json::ParseBoundedDivertingText does, except for the value of the member
// `rulesAt`, which is read as filter rules from the parser's events into
// *rules (the document holds null in its place), so that the largest rule
// sets are never held as a document. Their problems are only recorded: the
// set is read, and they are logged, when a handler takes the rules with the
// call (ReadFilterRuleSet below), which may name its "Version" after them.
// True when the whole text parsed.
bool ParseTextReadingRules(rapidjson::Document& document, const char* text, size_t length,
                           const json::DivertedMember& rulesAt, StreamedRules* rules);

// The same with the "Rules" member already read from the parser's events
// (ParseTextReadingRules); `call` holds the other members. The streamed rules
// are taken.
vyk::HResult ReadFilterRuleSet(const rapidjson::Value& call, StreamedRules* rules,
                               FilterRuleSet* set, ReadProblemSink* sink = nullptr);

// Fills `rule` as far as reading goes: S_OK when every member was read,
// E_INVALIDARG when any member or entry failed, E_FAIL on an exception.
vyk::HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule,
                            ReadProblemSink* sink = nullptr);
