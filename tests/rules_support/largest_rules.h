// Builders of valid sample rules and of the largest rule set the product
// handles (128 rules with 128 entries in every list), as a FilterRuleSet and
// as the JSON members "Version" and "Rules" of a "Call" object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rules/filter_rule.h"

// A rule that passes validation unchanged, with `entries` entries in every
// list and values derived from `seed`; `mid` is its module number.
std::unique_ptr<FilterRule> MakeSampleRule(uint32_t seed, size_t entries, uint8_t mid = 1);

// `rules` sample rules of `entries` entries each, Version 2.
FilterRuleSet MakeSampleRuleSet(size_t rules, size_t entries, uint8_t mid = 1);
FilterRuleSet MakeLargestRuleSet();

// {"Version":2,"Rules":[...]} for the set, written by WriteFilterRules (domains
// and paths need the base library's text converter, e.g. the test fake).
std::string RuleSetJson(const FilterRuleSet& set, uint8_t mid = 1);
std::string LargestRuleSetJson();
