// Reading back the packed rule sets that the driver I/O object hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/filter_rule.h"
#include "rules/rule_verdict.h"

// Reads the packed rules that lie wholly inside `byteCount` bytes into `set`
// and validates them: S_OK, S_FALSE when validation dropped rules,
// E_INVALIDARG for unusable arguments, E_OUTOFMEMORY, or validation's failure.
// Nothing outside the given bytes is read, whatever the counts in them say.
// `verdicts`, when given, receives validation's verdict of every rule read
// (and of the driver's ARP rule where one was added), in set order.
vyk::HResult DeserializeFilterRule(const uint8_t* bytes, size_t byteCount, FilterRuleSet* set,
                                   std::vector<RuleVerdict>* verdicts = nullptr);

// The module number of a module name of the module table, or -1.
int32_t GetModuleId(const char16_t* name);
