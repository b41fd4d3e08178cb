// The document-based rule reader, the oracle of the differential fuzz
// target (see dom_rule_reader.cpp).
#pragma once

#include "json/json.h"
#include "rules/filter_rule.h"
#include "rules/rule_read_problem.h"

namespace oracle {

vyk::HResult ReadFilterRuleSet(const rapidjson::Value& call, FilterRuleSet* set,
                               ReadProblemSink* sink = nullptr);
vyk::HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule,
                            ReadProblemSink* sink = nullptr);

}  // namespace oracle
