// Field-by-field comparison of rules for tests, with a readable difference.
#pragma once

#include <string>

#include "rules/filter_rule.h"

// Empty when equal, else the first field that differs.
std::string RuleDifference(const FilterRule& a, const FilterRule& b);
std::string RuleSetDifference(const FilterRuleSet& a, const FilterRuleSet& b);
