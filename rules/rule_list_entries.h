// One entry of each rule list: read from its JSON object (rule_list_reading.cpp)
// and packed and unpacked (rule_list_packing.cpp). The rows of rule_lists.h
// name these.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "abi/domain_slot.h"
#include "abi/ip_range.h"
#include "abi/log_entry.h"
#include "abi/mac_entry.h"
#include "abi/payload_entry.h"
#include "abi/port_range.h"
#include "rules/filter_rule.h"

enum class EntryReadResult { kComplete, kKeptWithError, kSkipped };

class MemberKeys;        // the member names of one kind of object (rule_stream_capture.h)
class MemberCapture;     // the members of one element as the parser gave them
struct RuleReadContext;  // where a read's problems go (rule_stream_capture.h)

// The member names of each list's elements, in reading order
// (rule_list_reading.cpp).
const MemberKeys& MacEntryKeys();
const MemberKeys& IpEntryKeys();
const MemberKeys& PortEntryKeys();
const MemberKeys& PayloadEntryKeys();
const MemberKeys& DomainEntryKeys();
const MemberKeys& LogEntryKeys();

// Each reads one entry from the first member of each of its names (an
// element that is no object has none) and records the members that fail.
EntryReadResult ReadMacEntry(const MemberCapture& members, MacEntry* entry,
                             RuleReadContext* context);
EntryReadResult ReadIpEntry(const MemberCapture& members, IpRange* entry, RuleReadContext* context);
EntryReadResult ReadPortEntry(const MemberCapture& members, PortRange* entry,
                              RuleReadContext* context);
EntryReadResult ReadPayloadEntry(const MemberCapture& members, PayloadEntry* entry,
                                 RuleReadContext* context);
EntryReadResult ReadDomainEntry(const MemberCapture& members, DomainName* entry,
                                RuleReadContext* context);
EntryReadResult ReadLogEntry(const MemberCapture& members, LogEntry* entry,
                             RuleReadContext* context);

// Entries whose packed form is their own bytes.
template <class Entry>
void PackPlainEntry(const Entry& entry, uint8_t* out) {
  std::memcpy(out, &entry, sizeof entry);
}
template <class Entry>
bool UnpackPlainEntry(const uint8_t* in, Entry* entry) {
  std::memcpy(entry, in, sizeof *entry);
  return true;
}

// At most 16 pattern bytes, the rest and the reserved byte zero.
void PackPayloadEntry(const PayloadEntry& payload, uint8_t* out);
// A domain in UTF-8, as its slot takes it: the slot keeps the first 127 bytes.
std::string DomainSlotText(std::u16string_view domain);
// UTF-8, cut at 127 bytes; a domain that does not convert leaves the slot zero.
void PackDomainEntry(const DomainName& domain, uint8_t* out);
bool UnpackDomainEntry(const uint8_t* in, DomainName* domain);
// A Time of 0 marks an empty slot.
bool UnpackLogEntry(const uint8_t* in, LogEntry* entry);
