// The packed form of a rule set, as the driver I/O library takes it.
#pragma once

#include <cstdint>

#include "rules/filter_rule.h"

// Bytes that packing the whole set can take (every rule counted, also those
// that validation would drop); 0 without a set. Saturates at 0xFFFFFFFF.
uint32_t GetPackedSize(const FilterRuleSet* set);

// Validates a working list of the set's rules (the set keeps owning all of
// them; port ranges are normalised in place) and packs the rules that pass.
// S_OK, S_FALSE when rules were left out, 0x8007007A when `bufferSize` is too
// small, a failure of validation, E_INVALIDARG without a set, E_FAIL on an
// exception. `byteCount`, when given, receives the packed size, also when the
// buffer is too small.
vyk::HResult SerializeFilterRule(FilterRuleSet* set, uint8_t* buffer, uint32_t bufferSize,
                                 uint32_t* byteCount);
