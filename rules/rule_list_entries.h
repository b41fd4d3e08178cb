// One entry of each rule list: read from its JSON object (rule_json_reader.cpp)
// and packed and unpacked (rule_list_packing.cpp). The rows of rule_lists.h
// name these.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "json/json.h"
#include "rules/domain_slot.h"
#include "rules/ip_range.h"
#include "rules/log_entry.h"
#include "rules/mac_entry.h"
#include "rules/payload_entry.h"
#include "rules/port_range.h"

enum class EntryReadResult { kComplete, kKeptWithError, kSkipped };

struct RuleReadContext;  // the state of one read (rule_json_reader.cpp)

// Each logs and reports the members that fail (rule_read_report.h).
EntryReadResult ReadMacEntry(const rapidjson::Value& element, MacEntry* entry,
                             RuleReadContext* context);
EntryReadResult ReadIpEntry(const rapidjson::Value& element, IpRange* entry,
                            RuleReadContext* context);
EntryReadResult ReadPortEntry(const rapidjson::Value& element, PortRange* entry,
                              RuleReadContext* context);
EntryReadResult ReadPayloadEntry(const rapidjson::Value& element, PayloadEntry* entry,
                                 RuleReadContext* context);
EntryReadResult ReadDomainEntry(const rapidjson::Value& element, std::u16string* entry,
                                RuleReadContext* context);
EntryReadResult ReadLogEntry(const rapidjson::Value& element, LogEntry* entry,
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
std::string DomainSlotText(const std::u16string& domain);
// UTF-8, cut at 127 bytes; a domain that does not convert leaves the slot zero.
void PackDomainEntry(const std::u16string& domain, uint8_t* out);
bool UnpackDomainEntry(const uint8_t* in, std::u16string* domain);
// A Time of 0 marks an empty slot.
bool UnpackLogEntry(const uint8_t* in, LogEntry* entry);
