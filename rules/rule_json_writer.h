// Filter rules into the JSON of a response, in the shape the reader takes.
#pragma once

#include "rules/filter_rule.h"
#include "rules/rule_json_fields.h"
#include "rules/rule_write_problem.h"

// Writes the member "Rules": the set's rules whose MID is `moduleNumber`, in
// set order. E_INVALIDARG (nothing written) without a set or writer or for a
// module number outside 1 to 255; else S_OK or the result of the last rule
// that failed; E_FAIL on an exception. `sink`, when given, is told each
// problem that is logged on the way.
// For RuleJsonWriter and for the writer over a TextBlockBuffer.
template <class Stream>
vyk::HResult WriteFilterRules(const FilterRuleSet* set, int32_t moduleNumber,
                              rapidjson::Writer<Stream>* writer, RuleWriteSink* sink = nullptr);

// Writes one rule object. S_OK, or E_FAIL on an exception.
template <class Stream>
vyk::HResult WriteFilterRule(rapidjson::Writer<Stream>* writer, const FilterRule* rule);
