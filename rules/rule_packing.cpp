#include "rules/rule_packing.h"

#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "abi/packed_rule_header.h"
#include "abi/packed_set_header.h"
#include "log/logger.h"
#include "rules/rule_lists.h"
#include "rules/rule_validation.h"

namespace {

constexpr uint64_t kMaxByteCount = std::numeric_limits<uint32_t>::max();

// Clamps instead of truncating: 0x100000005 bytes would otherwise be reported as 5.
uint32_t SaturatedByteCount(uint64_t bytes) {
  return static_cast<uint32_t>(bytes > kMaxByteCount ? kMaxByteCount : bytes);
}

// The address as the driver expects it: a 32-bit address sign-extended.
uint64_t WideAddress(const uint8_t* address) {
  // Going through the signed type copies the top bit upwards: in a 32-bit process 0x80001000
  // becomes 0xFFFFFFFF80001000, while a 64-bit address is unchanged.
  return static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(address)));
}

// The array addresses and `next` stay zero here, as they depend on where the rule is written;
// WritePackedRule fills them in.
PackedRuleHeader HeaderFields(const FilterRule& rule, uint8_t rulesRemaining) {
  PackedRuleHeader header{};
  header.action = rule.action;
  header.direction = rule.direction;
  header.ethernet = rule.ethernet;
  header.protocol = rule.protocol;
  header.rulesRemaining = rulesRemaining;
  header.liFlow = rule.liFlow;
  header.mid = rule.mid;
  header.id = rule.id;
  header.priority = rule.priority;
  header.perSeconds = rule.perSeconds;
  header.cntInTime = rule.cntInTime;
  header.dnsPort = rule.dnsPort;
  ForEachRuleList([&](const auto& list, size_t) {
    // The count field has eight bits, which holds the 128 entries that validation permits.
    header.*list.packedCount = static_cast<uint8_t>((rule.*list.member).size());
    if (list.packedCapacity != nullptr) header.*list.packedCapacity = list.packedSlots;
    return true;
  });
  return header;
}

// The entries of one list: one slot each, or a zeroed area of fixed slots
// where entry k takes slot k modulo the capacity.
template <class Entry>
uint8_t* WriteList(const RuleListDescriptor<Entry>& list, const RuleList<Entry>& entries,
                   uint8_t* out) {
  if (list.packedCapacity == nullptr) {
    for (const Entry& entry : entries) {
      list.pack(entry, out);
      out += list.packedEntryBytes;
    }
    return out;
  }
  std::memset(out, 0, size_t{list.packedEntryBytes} * list.packedSlots);
  for (size_t k = 0; k < entries.size(); ++k) {
    list.pack(entries[k], out + list.packedEntryBytes * (k % list.packedSlots));
  }
  return out + size_t{list.packedEntryBytes} * list.packedSlots;
}

// Writes one packed rule at `out`; returns where it ends.
uint8_t* WritePackedRule(const FilterRule& rule, uint8_t rulesRemaining, bool last, uint8_t* out) {
  PackedRuleHeader header = HeaderFields(rule, rulesRemaining);
  uint8_t* cursor = out + sizeof header;
  // This needs the counts and capacities already in the header; the lists must then be written in
  // the order and sizes the placement assumed.
  PlacePackedArrays(&header, WideAddress(cursor));
  ForEachRuleList([&](const auto& list, size_t) {
    cursor = WriteList(list, rule.*list.member, cursor);
    return true;
  });
  // The next rule starts where this one's lists end, so the link is known only now and the header
  // is copied out last.
  header.next = last ? 0 : WideAddress(cursor);
  std::memcpy(out, &header, sizeof header);
  return cursor;
}

// The remaining count includes the rule itself: three rules carry 3, 2 and 1, and the last has a
// zero `next`.
void WritePackedSet(const std::vector<FilterRule*>& rules, uint8_t* out) {
  PackedSetHeader header{};
  header.version = kFilterRuleSetVersion;
  std::memcpy(out, &header, sizeof header);
  out += sizeof header;
  const size_t count = rules.size();
  for (size_t i = 0; i < count; ++i) {
    out = WritePackedRule(*rules[i], static_cast<uint8_t>(count - i), i + 1 == count, out);
  }
}

}  // namespace

uint32_t GetPackedSize(const FilterRuleSet* set) {
  if (set == nullptr) return 0;
  uint64_t bytes = sizeof(PackedSetHeader);
  for (const std::unique_ptr<FilterRule>& rule : set->rules) {
    if (rule) bytes += PackedRuleSize(*rule);
  }
  return SaturatedByteCount(bytes);
}

vyk::HResult SerializeFilterRule(FilterRuleSet* set, uint8_t* buffer, uint32_t bufferSize,
                                 uint32_t* byteCount) {
  if (set == nullptr) return vyk::kE_INVALIDARG;
  if (set->version != kFilterRuleSetVersion) return vyk::kE_FAIL;
  uint64_t bytes = sizeof(PackedSetHeader);
  try {
    // The working list only refers to the rules; the set keeps owning them.
    vyk::HResult result = vyk::kS_OK;
    std::vector<FilterRule*> kept;
    kept.reserve(set->rules.size());
    for (const std::unique_ptr<FilterRule>& rule : set->rules) {
      if (AcceptFilterRule(rule.get())) {
        kept.push_back(rule.get());
      } else {
        result = vyk::kS_FALSE;
      }
    }
    // Cleared before the sum, so that an exception while adding up leaves 0 rather than a stale
    // size.
    if (byteCount != nullptr) *byteCount = 0;
    for (const FilterRule* rule : kept) bytes += PackedRuleSize(*rule);
    // Stored before the buffer is tested, so a call with a null buffer serves to ask for the size.
    if (byteCount != nullptr) *byteCount = SaturatedByteCount(bytes);
    // A count beyond 32 bits never fits, whatever the buffer claims.
    if (buffer == nullptr || bytes > bufferSize) return vyk::kE_INSUFFICIENT_BUFFER;
    WritePackedSet(kept, buffer);
    LOG_ERROR(u"<===%s %d\n", u"SerializeFilterRule", static_cast<int32_t>(bytes));
    return result;
  } catch (const std::exception&) {
    LOG_ERROR(u"<===%s %d\n", u"SerializeFilterRule", static_cast<int32_t>(bytes));
    return vyk::kE_FAIL;
  }
}
