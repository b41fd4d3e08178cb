/*
 * Splits, checks, joins and relocates packed rule sets. WalkPackedSet is the one place that steps
 * from rule to rule, and counting, splitting and placing are visitors on it. A packed set holds
 * absolute addresses, so it fits only the place it was written for; PlacePackedSet and
 * JoinPackedRules rewrite those fields for a new address.
 */
#include "standins/nfdrvctrlio/packed_rules.h"

#include <cstring>

#include "rules/packed_rule_header.h"
#include "rules/packed_rule_reader.h"
#include "rules/packed_set_header.h"
#include "rules/rule_lists.h"

namespace simdriver {

// The structs are copied to and from raw bytes, so padding or a changed field would shift
// everything behind the header.
static_assert(sizeof(PackedSetHeader) == kPackedSetHeaderSize, "set header size");
static_assert(sizeof(PackedRuleHeader) == kPackedRuleHeaderSize, "rule header size");

namespace {

PackedRuleHeader ReadHeader(const uint8_t* rule) {
  PackedRuleHeader header;
  // Copied out, not cast, because a rule may begin at an unaligned position.
  std::memcpy(&header, rule, sizeof(header));
  return header;
}

uint64_t RuleSize(const PackedRuleHeader& h) { return PackedRuleSize(h); }

// Rules remaining, next and the array addresses of a rule lying at `address`.
void Place(PackedRuleHeader* h, uint64_t address, uint64_t next, uint8_t remaining) {
  h->next = next;
  h->rulesRemaining = remaining;
  PlacePackedArrays(h, address + sizeof(PackedRuleHeader));
}

bool IsVersionTwoHeader(const uint8_t* data) {
  PackedSetHeader header;
  std::memcpy(&header, data, sizeof(header));
  static const uint8_t kZero[sizeof(header.reserved)] = {};
  return header.version == 2 && std::memcmp(header.reserved, kZero, sizeof(kZero)) == 0;
}

}  // namespace

namespace {

// Calls visit(position, size) for every rule of a Version 2 set whose rule
// sizes tile it exactly; false (after visiting some, perhaps) otherwise.
template <class Visit>
bool WalkPackedSet(const uint8_t* data, size_t size, const Visit& visit) {
  if (data == nullptr || size < sizeof(PackedSetHeader) || !IsVersionTwoHeader(data)) return false;
  size_t position = sizeof(PackedSetHeader);
  while (position < size) {
    // With 300 bytes and a first rule of 200, position reaches 216 and the 84 bytes left cannot
    // hold a 136-byte header, so the set is refused.
    if (size - position < sizeof(PackedRuleHeader)) return false;
    const uint64_t ruleSize = RuleSize(ReadHeader(data + position));
    // Compared in 64 bits before the casts below, so an oversized rule is not cut down to a size
    // that fits.
    if (ruleSize > size - position) return false;
    visit(position, static_cast<size_t>(ruleSize));
    position += static_cast<size_t>(ruleSize);
  }
  // A bare 16-byte header gets here without a visit: it is a valid set of no rules.
  return true;
}

std::optional<size_t> CountPackedRules(const uint8_t* data, size_t size) {
  size_t count = 0;
  if (!WalkPackedSet(data, size, [&](size_t, size_t) { ++count; })) return std::nullopt;
  return count;
}

}  // namespace

std::optional<std::vector<Bytes>> SplitPackedSet(const uint8_t* data, size_t size) {
  std::vector<Bytes> rules;
  const bool split = WalkPackedSet(data, size, [&](size_t position, size_t ruleSize) {
    rules.emplace_back(data + position, data + position + ruleSize);
  });
  if (!split) return std::nullopt;
  return rules;
}

bool ReadsBackCleanly(const uint8_t* data, size_t size) {
  const std::optional<size_t> count = CountPackedRules(data, size);
  if (!count) return false;
  FilterRuleSet set;
  // The reader's number of rules is held against the walk's own count, since a success that found
  // fewer rules would otherwise pass.
  return DeserializeFilterRule(data, size, &set) == vyk::kS_OK && set.rules.size() == *count;
}

bool PlacePackedSet(uint8_t* data, size_t size, uint64_t address) {
  // This first walk proves the whole set before the second one writes, and gives the total that
  // rules remaining counts down from.
  const std::optional<size_t> count = CountPackedRules(data, size);
  if (!count) return false;
  size_t index = 0;
  WalkPackedSet(data, size, [&](size_t position, size_t ruleSize) {
    PackedRuleHeader rule = ReadHeader(data + position);
    const uint64_t ruleAddress = address + position;
    const bool last = index + 1 == *count;
    // Two 200-byte rules at address 0x1000: the first lies at 0x1010 with next 0x10D8 and 2
    // remaining, the second at 0x10D8 with next 0 and 1 remaining.
    Place(&rule, ruleAddress, last ? 0 : ruleAddress + ruleSize,
          static_cast<uint8_t>(*count - index));
    std::memcpy(data + position, &rule, sizeof(rule));
    ++index;
  });
  return true;
}

Bytes JoinPackedRules(const std::vector<Bytes>& rules, uint64_t address) {
  Bytes set(sizeof(PackedSetHeader), 0);
  const PackedSetHeader header = {2, {}};
  std::memcpy(set.data(), &header, sizeof(header));
  for (size_t i = 0; i < rules.size(); ++i) {
    const size_t position = set.size();
    set.insert(set.end(), rules[i].begin(), rules[i].end());
    // The pointer is taken after the insert, which may have moved the vector's storage.
    PackedRuleHeader rule = ReadHeader(set.data() + position);
    const uint64_t ruleAddress = address + position;
    const bool last = i + 1 == rules.size();
    Place(&rule, ruleAddress, last ? 0 : ruleAddress + rules[i].size(),
          static_cast<uint8_t>(rules.size() - i));
    std::memcpy(set.data() + position, &rule, sizeof(rule));
  }
  return set;
}

uint64_t PackedAddress(const void* buffer) {
  // On a 32-bit build 0x80001000 becomes 0xFFFFFFFF80001000.
  return static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
}

}  // namespace simdriver
