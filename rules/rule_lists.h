// The six lists of a rule, one row each: the JSON key, the member of the
// rule, the messages of the reader and of validation, the count, array and
// capacity fields of the packed rule header with the bytes of one packed
// entry, and the functions that read an entry from JSON and pack and unpack
// it. The reader, the writer, validation, the packer, the packed reader and
// the tools go over this table; a new list is a row here and its entry
// functions (rule_list_entries.h), plus an overload of the writer's
// WriteListEntry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "abi/packed_rule_header.h"
#include "rules/filter_rule.h"
#include "rules/rule_list_entries.h"

template <class Entry>
struct RuleListDescriptor {
  using EntryType = Entry;

  std::string_view key;
  RuleList<Entry> FilterRule::*member;
  const char16_t* readError;   // the reader's, when the key holds no array
  const char16_t* countError;  // validation's, beyond kMaxRuleListEntries entries
  uint32_t packedEntryBytes;
  uint8_t PackedRuleHeader::*packedCount;
  uint64_t PackedRuleHeader::*packedArray;
  // A list packed into a fixed area of slots names its capacity field and
  // the capacity that the packer writes; the others take one slot per entry.
  uint8_t PackedRuleHeader::*packedCapacity;
  uint8_t packedSlots;
  const MemberKeys& (*keys)();  // the member names of an element
  EntryReadResult (*read)(const MemberCapture& members, Entry* entry, RuleReadContext* context);
  void (*pack)(const Entry& entry, uint8_t* out);   // `packedEntryBytes` at out
  bool (*unpack)(const uint8_t* in, Entry* entry);  // false: the slot holds none
};

inline constexpr std::tuple<RuleListDescriptor<MacEntry>, RuleListDescriptor<IpRange>,
                            RuleListDescriptor<PortRange>, RuleListDescriptor<PayloadEntry>,
                            RuleListDescriptor<DomainName>, RuleListDescriptor<LogEntry>>
    kRuleLists{
        {"Macs", &FilterRule::macs, u"%u macs field is error\n",
         u"invalid mac count %u(>128) of rule\n", sizeof(MacEntry), &PackedRuleHeader::macCount,
         &PackedRuleHeader::macArray, nullptr, 0, MacEntryKeys, ReadMacEntry,
         PackPlainEntry<MacEntry>, UnpackPlainEntry<MacEntry>},
        {"IPs", &FilterRule::ips, u"%u ips fields error\n", u"invalid ip count %u(>128) of rule\n",
         sizeof(IpRange), &PackedRuleHeader::ipCount, &PackedRuleHeader::ipArray, nullptr, 0,
         IpEntryKeys, ReadIpEntry, PackPlainEntry<IpRange>, UnpackPlainEntry<IpRange>},
        {"Ports", &FilterRule::ports, u"%u ports fields is error\n",
         u"invalid port count %u(>128) of rule\n", sizeof(PortRange), &PackedRuleHeader::portCount,
         &PackedRuleHeader::portArray, nullptr, 0, PortEntryKeys, ReadPortEntry,
         PackPlainEntry<PortRange>, UnpackPlainEntry<PortRange>},
        {"Payloads", &FilterRule::payloads, u"%u payloads fields is error\n",
         u"invalid payload count %u(>128) of rule\n", sizeof(PayloadEntry),
         &PackedRuleHeader::payloadCount, &PackedRuleHeader::payloadArray, nullptr, 0,
         PayloadEntryKeys, ReadPayloadEntry, PackPayloadEntry, UnpackPlainEntry<PayloadEntry>},
        {"DomainsList", &FilterRule::domains, u"%u domains list fields is error\n",
         u"invalid domain count %u(>128) of rule\n", sizeof(DomainSlot),
         &PackedRuleHeader::domainCount, &PackedRuleHeader::domainArray, nullptr, 0,
         DomainEntryKeys, ReadDomainEntry, PackDomainEntry, UnpackDomainEntry},
        {"Logs", &FilterRule::logs, u"%u logs fields is error\n",
         u"invalid log count %u(>128) of rule\n", sizeof(LogEntry), &PackedRuleHeader::logCount,
         &PackedRuleHeader::logArea, &PackedRuleHeader::logCapacity, kPackedLogCapacity,
         LogEntryKeys, ReadLogEntry, PackPlainEntry<LogEntry>, UnpackLogEntry},
    };

constexpr size_t kRuleListCount = std::tuple_size<decltype(kRuleLists)>::value;

// Calls visit(list, index) for each row in order while it returns true;
// false when a call returned false.
template <class Visit>
constexpr bool ForEachRuleList(Visit&& visit) {
  return std::apply(
      [&](const auto&... lists) {
        size_t index = 0;
        return (visit(lists, index++) && ...);
      },
      kRuleLists);
}

// The slots that a list takes in a packed rule with this header.
template <class Entry>
constexpr uint64_t PackedSlots(const RuleListDescriptor<Entry>& list,
                               const PackedRuleHeader& header) {
  return list.packedCapacity != nullptr ? header.*list.packedCapacity : header.*list.packedCount;
}

// Bytes of the packed rule that this header describes.
constexpr uint64_t PackedRuleSize(const PackedRuleHeader& header) {
  uint64_t bytes = sizeof(PackedRuleHeader);
  ForEachRuleList([&](const auto& list, size_t) {
    bytes += list.packedEntryBytes * PackedSlots(list, header);
    return true;
  });
  return bytes;
}

// The header of a rule with the most entries that validation lets through.
constexpr PackedRuleHeader LargestPackedRuleHeader() {
  PackedRuleHeader header{};
  ForEachRuleList([&](const auto& list, size_t) {
    header.*list.packedCount = kMaxRuleListEntries;
    if (list.packedCapacity != nullptr) header.*list.packedCapacity = list.packedSlots;
    return true;
  });
  return header;
}
static_assert(PackedRuleSize(LargestPackedRuleHeader()) == 105096, "largest packed rule");
// Bytes of the packed form of `rule`.
uint64_t PackedRuleSize(const FilterRule& rule);

// Sets the array fields of `header` from its counts and capacities, the
// first array lying at `firstArray` (right behind the header).
void PlacePackedArrays(PackedRuleHeader* header, uint64_t firstArray);

// The message of validation for the list at `index` of the table.
const char16_t* RuleListCountError(size_t index);
