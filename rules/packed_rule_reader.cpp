#include "rules/packed_rule_reader.h"

#include <cstring>
#include <exception>
#include <new>

#include "log/logger.h"
#include "platform/platform.h"
#include "rules/module_table.h"
#include "rules/packed_rule_header.h"
#include "rules/packed_set_header.h"
#include "rules/rule_validation.h"

namespace {

constexpr uint16_t kArpPrivateAction = 16;
constexpr uint8_t kArpPrivateDirection = 3;
constexpr uint16_t kArpPrivateEthernet = 0x0806;
constexpr uint16_t kArpPrivateProtocol = 0x0800;
constexpr uint16_t kActionThatWantsArpRule = 4;

uint64_t PackedSizeOf(const PackedRuleHeader& header) {
  return PackedRuleSize(header.macCount, header.ipCount, header.portCount, header.payloadCount,
                        header.domainCount, header.logCapacity);
}

// Appends `count` entries copied from `in`; returns where the array ends.
template <class Entry>
const uint8_t* ReadArray(const uint8_t* in, size_t count, std::vector<Entry>* out) {
  out->resize(count);
  if (count != 0) std::memcpy(out->data(), in, count * sizeof(Entry));
  return in + count * sizeof(Entry);
}

const uint8_t* ReadDomains(const uint8_t* in, size_t count, std::vector<std::u16string>* out) {
  out->reserve(out->size() + count);  // at most 255
  for (size_t i = 0; i < count; ++i, in += sizeof(DomainSlot)) {
    const void* end = std::memchr(in, 0, kDomainSlotBytes);
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - in) : kDomainSlotBytes;
    out->push_back(length == 0 ? std::u16string()
                               : platform::Utf8ToUtf16(reinterpret_cast<const char*>(in), length));
  }
  return in;
}

// Slots past the log count hold nothing, and a Time of 0 marks an empty slot.
// A full area (count equal to the capacity) holds an entry in every slot.
void ReadLogs(const uint8_t* in, const PackedRuleHeader& header, std::vector<LogEntry>* out) {
  const size_t used = header.logCount < header.logCapacity ? header.logCount : header.logCapacity;
  out->reserve(out->size() + used);  // at most 255
  for (size_t slot = 0; slot < used; ++slot) {
    LogEntry entry;
    std::memcpy(&entry, in + slot * sizeof(LogEntry), sizeof entry);
    if (entry.time != 0) out->push_back(entry);
  }
}

// `in` points at a packed rule whose full size lies inside the buffer.
std::unique_ptr<FilterRule> ReadPackedRule(const uint8_t* in, const PackedRuleHeader& header) {
  std::unique_ptr<FilterRule> rule = MakeFreshFilterRule();
  rule->action = header.action;
  rule->direction = header.direction;
  rule->ethernet = header.ethernet;
  rule->protocol = header.protocol;
  rule->liFlow = header.liFlow;
  rule->mid = header.mid;
  rule->id = header.id;
  rule->priority = header.priority;
  rule->perSeconds = header.perSeconds;
  rule->cntInTime = header.cntInTime;
  rule->dnsPort = header.dnsPort;
  // The stored addresses are the writer's; only the counts locate the arrays.
  const uint8_t* cursor = in + sizeof(PackedRuleHeader);
  cursor = ReadArray(cursor, header.macCount, &rule->macs);
  cursor = ReadArray(cursor, header.ipCount, &rule->ips);
  cursor = ReadArray(cursor, header.portCount, &rule->ports);
  cursor = ReadArray(cursor, header.payloadCount, &rule->payloads);
  cursor = ReadDomains(cursor, header.domainCount, &rule->domains);
  ReadLogs(cursor, header, &rule->logs);
  return rule;
}

void ReadPackedRules(const uint8_t* bytes, size_t byteCount, FilterRuleSet* set) {
  uint64_t total = sizeof(PackedSetHeader);
  if (byteCount < total + sizeof(PackedRuleHeader)) return;
  const uint8_t ruleCount = bytes[total + offsetof(PackedRuleHeader, rulesRemaining)];
  for (uint8_t i = 0; i < ruleCount; ++i) {
    if (byteCount - total < sizeof(PackedRuleHeader)) return;
    PackedRuleHeader header;
    std::memcpy(&header, bytes + total, sizeof header);
    const uint64_t size = PackedSizeOf(header);
    if (byteCount - total < size) return;
    set->rules.push_back(ReadPackedRule(bytes + total, header));
    total += size;
  }
}

bool IsArpPrivateRule(const FilterRule& rule) {
  return rule.action == kArpPrivateAction && rule.direction == kArpPrivateDirection &&
         rule.ethernet == kArpPrivateEthernet && rule.protocol == kArpPrivateProtocol;
}

// The driver keeps an ARP rule of its own beside a module's Action 4 rules.
// It is added for validation to see, which never lets it through: a caller
// reading rules back only gets rules it could send again.
vyk::HResult AddArpPrivateRule(FilterRuleSet* set, size_t firstRead) {
  bool wanted = false;
  for (size_t i = 0; i < set->rules.size(); ++i) {
    const FilterRule* rule = set->rules[i].get();
    if (rule == nullptr) continue;
    if (IsArpPrivateRule(*rule)) return vyk::kS_OK;
    wanted = wanted || (i >= firstRead && rule->action == kActionThatWantsArpRule);
  }
  if (!wanted) return vyk::kS_OK;
  std::unique_ptr<FilterRule> rule(new (std::nothrow) FilterRule);
  if (!rule) {
    LOG_ERROR(u"%u allocate filter rule for arp error\n", VYK_LINE);
    LOG_ERROR(u"%u add private filter rule error\n", VYK_LINE);
    return vyk::kE_OUTOFMEMORY;
  }
  rule->action = kArpPrivateAction;
  rule->direction = kArpPrivateDirection;
  rule->ethernet = kArpPrivateEthernet;
  rule->protocol = kArpPrivateProtocol;
  rule->dnsPort = kDefaultDnsPort;
  set->rules.push_back(std::move(rule));
  return vyk::kS_OK;
}

void ResetSetHeader(FilterRuleSet* set) {
  set->version = kFilterRuleSetVersion;
  std::memset(set->reserved, 0, sizeof set->reserved);
}

}  // namespace

vyk::HResult DeserializeFilterRule(const uint8_t* bytes, size_t byteCount, FilterRuleSet* set) {
  if (bytes == nullptr || set == nullptr || byteCount == 0) return vyk::kE_INVALIDARG;
  LOG_TRACE(u"DeserializeFilterRule\n");
  if (byteCount < sizeof(PackedSetHeader)) return vyk::kE_INVALIDARG;
  ResetSetHeader(set);
  try {
    const size_t firstRead = set->rules.size();
    ReadPackedRules(bytes, byteCount, set);
    const vyk::HResult added = AddArpPrivateRule(set, firstRead);
    if (vyk::Failed(added)) return added;
  } catch (const std::bad_alloc&) {
    return vyk::kE_OUTOFMEMORY;
  }
  ResetSetHeader(set);
  FilterRuleList removed;
  return ValidateFilterRules(set, &removed);
}

int32_t GetModuleId(const char16_t* name) {
  if (name == nullptr) {
    LOG_ERROR(u"%u\n", VYK_LINE);
    return -1;
  }
  const std::u16string_view wanted(name);
  const ModuleTableEntry* table = ModuleTable();
  for (size_t i = 0; i < kModuleTableSize; ++i) {
    if (wanted == table[i].name) return table[i].number;
  }
  return -1;
}
