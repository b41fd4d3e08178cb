// Which rules may go to the driver.
#pragma once

#include "rules/filter_rule.h"

// Checks one rule in the fixed order and logs the first failure. Normalises
// the rule's port ranges in place, whether the rule passes or not.
bool AcceptFilterRule(FilterRule* rule);

// Moves every rule that fails into `removed` (in order) and returns S_FALSE
// then, S_OK when all pass, E_INVALIDARG without set or list, E_FAIL when the
// set's Version is not 2 or on an exception.
vyk::HResult ValidateFilterRules(FilterRuleSet* set, FilterRuleList* removed);
