#include "standins/nfdrvctrlio/packed_rules.h"

#include <cstring>

#include "abi/domain_slot.h"
#include "abi/ip_range.h"
#include "abi/log_entry.h"
#include "abi/mac_entry.h"
#include "abi/packed_rule_header.h"
#include "abi/packed_set_header.h"
#include "abi/payload_entry.h"
#include "abi/port_range.h"

namespace simdriver {

// The structs are copied to and from raw bytes, so padding or a changed field would shift
// everything behind the header.
static_assert(sizeof(PackedSetHeader) == kPackedSetHeaderSize, "set header size");
static_assert(sizeof(PackedRuleHeader) == kPackedRuleHeaderSize, "rule header size");

namespace {

// What a driver takes: at most this many entries in each list, and no
// port bound, IP bound or action beyond these.
constexpr uint32_t kMaxEntries = 128;
constexpr uint32_t kNoPortMark = 65536;

PackedRuleHeader ReadHeader(const uint8_t* rule) {
  PackedRuleHeader header;
  // Copied out, not cast, because a rule may begin at an unaligned position.
  std::memcpy(&header, rule, sizeof(header));
  return header;
}

// The arrays of a packed rule in the order in which they follow its header:
// the bytes of one entry and the entries the rule takes room for (the log
// area its capacity, every other list its count).
struct ArrayShape {
  uint64_t PackedRuleHeader::*address;
  uint64_t entryBytes;
  uint64_t slots;
};

void RuleArrays(const PackedRuleHeader& h, ArrayShape (&arrays)[6]) {
  arrays[0] = {&PackedRuleHeader::macArray, sizeof(MacEntry), h.macCount};
  arrays[1] = {&PackedRuleHeader::ipArray, sizeof(IpRange), h.ipCount};
  arrays[2] = {&PackedRuleHeader::portArray, sizeof(PortRange), h.portCount};
  arrays[3] = {&PackedRuleHeader::payloadArray, sizeof(PayloadEntry), h.payloadCount};
  arrays[4] = {&PackedRuleHeader::domainArray, sizeof(DomainSlot), h.domainCount};
  arrays[5] = {&PackedRuleHeader::logArea, sizeof(LogEntry), h.logCapacity};
}

uint64_t RuleSize(const PackedRuleHeader& h) {
  ArrayShape arrays[6];
  RuleArrays(h, arrays);
  uint64_t size = sizeof(PackedRuleHeader);
  for (const ArrayShape& array : arrays) size += array.entryBytes * array.slots;
  return size;
}

// Rules remaining, next and the array addresses of a rule lying at `address`.
void Place(PackedRuleHeader* h, uint64_t address, uint64_t next, uint8_t remaining) {
  h->next = next;
  h->rulesRemaining = remaining;
  ArrayShape arrays[6];
  RuleArrays(*h, arrays);
  uint64_t at = address + sizeof(PackedRuleHeader);
  for (const ArrayShape& array : arrays) {
    h->*array.address = at;
    at += array.entryBytes * array.slots;
  }
}

bool IsVersionTwoHeader(const uint8_t* data) {
  PackedSetHeader header;
  std::memcpy(&header, data, sizeof(header));
  static const uint8_t kZero[sizeof(header.reserved)] = {};
  return header.version == 2 && std::memcmp(header.reserved, kZero, sizeof(kZero)) == 0;
}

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

template <class Entry>
Entry EntryAt(const uint8_t* array, size_t index) {
  Entry entry;
  std::memcpy(&entry, array + index * sizeof(Entry), sizeof(Entry));
  return entry;
}

bool SideWithoutPort(uint32_t low, uint32_t high) {
  return low == kNoPortMark || high == kNoPortMark;
}

// A range names a port on one side at least; an open upper bound closes its
// side, and then each side's bounds are in order.
bool PortRangeTaken(PortRange range) {
  if (SideWithoutPort(range.localLow, range.localHigh) &&
      SideWithoutPort(range.remoteLow, range.remoteHigh)) {
    return false;
  }
  if (range.localLow != kNoPortMark && range.localHigh == kNoPortMark) range.localLow = kNoPortMark;
  if (range.remoteLow != kNoPortMark && range.remoteHigh == kNoPortMark)
    range.remoteLow = kNoPortMark;
  return range.localLow <= range.localHigh && range.remoteLow <= range.remoteHigh;
}

// The log slots in use: those among the first logCount of the area whose
// time is set.
size_t UsedLogSlots(const PackedRuleHeader& h, const uint8_t* area) {
  const size_t counted = h.logCount < h.logCapacity ? h.logCount : h.logCapacity;
  size_t used = 0;
  for (size_t i = 0; i < counted; ++i) {
    if (EntryAt<LogEntry>(area, i).time != 0) ++used;
  }
  return used;
}

// Whether the driver takes the rule at `rule`, whose size lies within the
// set: Action 1, 2 or 32, Direction 1 to 3, at most 128 entries in each list,
// IP ranges from 1 up, in order, and port ranges as PortRangeTaken says.
// (Domains need no check: a slot holds at most 128 bytes.)
bool RuleTaken(const uint8_t* rule) {
  const PackedRuleHeader h = ReadHeader(rule);
  if (h.action != 1 && h.action != 2 && h.action != 32) return false;
  if (h.direction < 1 || h.direction > 3) return false;
  ArrayShape arrays[6];
  RuleArrays(h, arrays);
  const uint8_t* at[6];
  const uint8_t* cursor = rule + sizeof(PackedRuleHeader);
  for (size_t i = 0; i < 6; ++i) {
    at[i] = cursor;
    cursor += arrays[i].entryBytes * arrays[i].slots;
  }
  for (size_t i = 0; i < 5; ++i) {
    if (arrays[i].slots > kMaxEntries) return false;
  }
  if (UsedLogSlots(h, at[5]) > kMaxEntries) return false;
  for (size_t i = 0; i < h.ipCount; ++i) {
    const IpRange range = EntryAt<IpRange>(at[1], i);
    if (range.low == 0 || range.high == 0 || range.low > range.high) return false;
  }
  for (size_t i = 0; i < h.portCount; ++i) {
    if (!PortRangeTaken(EntryAt<PortRange>(at[2], i))) return false;
  }
  return true;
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
  size_t count = 0;
  bool taken = true;
  const bool split = WalkPackedSet(data, size, [&](size_t position, size_t) {
    taken = taken && RuleTaken(data + position);
    ++count;
  });
  if (!split || !taken) return false;
  // A reader takes as many rules as the first one says remain.
  return count == 0 ||
         data[sizeof(PackedSetHeader) + offsetof(PackedRuleHeader, rulesRemaining)] >= count;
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
