// The simulated driver's view of a packed rule set: a 16-byte header
// (Version 2) followed by packed rules whose sizes follow from their counts.
// The driver stores, splits and hands back sets; it checks each rule against
// the packed layout to refuse what a driver would not take back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "standins/nfdrvctrlio/driver_state.h"

namespace simdriver {

constexpr size_t kPackedSetHeaderSize = 16;
constexpr size_t kPackedRuleHeaderSize = 136;

// The packed rules of a set, or nothing when the header is not that of
// Version 2 or the rule sizes computed from the counts do not tile the bytes
// exactly.
std::optional<std::vector<Bytes>> SplitPackedSet(const uint8_t* data, size_t size);

// SplitPackedSet succeeds, the first rule's rules remaining counts every
// rule (a reader takes that many), and every rule is one the driver takes:
// Action 1, 2 or 32, Direction 1 to 3, at most 128 entries in each list (the
// log area's used slots counted), IP ranges from 1 up with low <= high, and
// port ranges with a port on one side at least whose bounds are in order
// once an open upper bound (65536) has closed its side.
bool ReadsBackCleanly(const uint8_t* data, size_t size);

// Writes rules remaining, next and the array addresses of every rule of the
// set for its lying at `address`, in place; false, changing nothing, when
// the set does not split (SplitPackedSet).
bool PlacePackedSet(uint8_t* data, size_t size, uint64_t address);

// A packed set of these rules as it would lie at `address`: rules remaining,
// next and the array addresses are written for that position.
Bytes JoinPackedRules(const std::vector<Bytes>& rules, uint64_t address);

// The address of a buffer as the packed form holds it (a 32-bit address
// widened by sign extension).
uint64_t PackedAddress(const void* buffer);

}  // namespace simdriver
