// Which rules may go to the driver.
#pragma once

#include <vector>

#include "rules/filter_rule.h"
#include "rules/rule_verdict.h"

// Checks one rule in the fixed order and returns the first check that
// refuses it, without logging. Normalises the rule's port ranges in place,
// whether the rule passes or not.
RuleVerdict CheckFilterRule(FilterRule* rule);

// CheckFilterRule, logging the refusal's message.
bool AcceptFilterRule(FilterRule* rule);

// Moves every rule that fails into `removed` (in order) and returns S_FALSE
// then, S_OK when all pass, E_INVALIDARG without set or list, E_FAIL when the
// set's Version is not 2 or on an exception. `verdicts`, when given,
// receives the verdict of every rule in set order (nothing when the set is
// refused as a whole).
vyk::HResult ValidateFilterRules(FilterRuleSet* set, FilterRuleList* removed,
                                 std::vector<RuleVerdict>* verdicts = nullptr);
