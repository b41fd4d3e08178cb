// One rule as the driver hands it back: packed by the service's packer and
// read by the service's packed reader, with validation's verdict on the way
// back. A rule at a time, so that a set of many large rules never needs its
// whole packed form in memory at once; validation judges each rule on its
// own, so the outcome is that of the whole set rule by rule.
#pragma once

#include "rules/filter_rule.h"
#include "rules/rule_verdict.h"

namespace toolkit {

struct RoundTrip {
  bool packed = false;  // the packer took the rule (validation passed it as written)
  RuleVerdict verdict;  // validation's, as the rule is read back
  std::unique_ptr<FilterRule> rule;  // as read back, when the verdict passed
};

RoundTrip PackAndReadBack(const FilterRule& rule, uint64_t setVersion);

}  // namespace toolkit
