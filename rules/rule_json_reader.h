// Filter rules from the JSON of a command's "Call" object.
#pragma once

#include "json/json.h"
#include "rules/filter_rule.h"

// Reads "Version" and "Rules" into `set`, appending every rule, also one
// read only in part (validation decides later). S_OK, E_INVALIDARG,
// E_OUTOFMEMORY or E_FAIL; the caller releases the set on every path.
vyk::HResult ReadFilterRuleSet(const rapidjson::Value& call, FilterRuleSet* set);

// Fills `rule` as far as reading goes: S_OK when every member was read,
// E_INVALIDARG when any member or entry failed, E_FAIL on an exception.
vyk::HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule);
