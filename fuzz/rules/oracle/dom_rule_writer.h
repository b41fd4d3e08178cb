// The rule writer over rapidjson's Writer, the oracle of the differential
// fuzz target (see dom_rule_writer.cpp).
#pragma once

#include "rules/filter_rule.h"
#include "rules/rule_json_fields.h"

namespace oracle {

template <class Stream>
vyk::HResult WriteFilterRules(const FilterRuleSet* set, int32_t moduleNumber,
                              rapidjson::Writer<Stream>* writer);

}  // namespace oracle
