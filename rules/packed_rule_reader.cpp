#include "rules/packed_rule_reader.h"

#include <cstring>
#include <exception>
#include <new>

#include "abi/packed_rule_header.h"
#include "abi/packed_set_header.h"
#include "log/logger.h"
#include "rules/module_table.h"
#include "rules/rule_lists.h"
#include "rules/rule_validation.h"

namespace {

constexpr uint16_t kArpPrivateAction = 16;
constexpr uint8_t kArpPrivateDirection = 3;
constexpr uint16_t kArpPrivateEthernet = 0x0806;
constexpr uint16_t kArpPrivateProtocol = 0x0800;
constexpr uint16_t kActionThatWantsArpRule = 4;

// The entries of one list behind `in`; a slot that holds none is passed
// over. Returns where the list's slots end.
template <class Entry>
const uint8_t* ReadList(const RuleListDescriptor<Entry>& list, const PackedRuleHeader& header,
                        const uint8_t* in, RuleList<Entry>* out) {
  const uint64_t slots = PackedSlots(list, header);
  // Slots past the count hold nothing: a full area (count equal to the
  // capacity) holds an entry in every slot.
  const uint64_t used = header.*list.packedCount < slots ? header.*list.packedCount : slots;
  out->reserve(out->size() + used);  // at most 255
  for (uint64_t slot = 0; slot < used; ++slot) {
    Entry entry;
    if (list.unpack(in + slot * list.packedEntryBytes, &entry)) out->push_back(std::move(entry));
  }
  return in + slots * list.packedEntryBytes;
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
  ForEachRuleList([&](const auto& list, size_t) {
    cursor = ReadList(list, header, cursor, &(rule.get()->*list.member));
    return true;
  });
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
    const uint64_t size = PackedRuleSize(header);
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

vyk::HResult DeserializeFilterRule(const uint8_t* bytes, size_t byteCount, FilterRuleSet* set,
                                   std::vector<RuleVerdict>* verdicts) {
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
  return ValidateFilterRules(set, &removed, verdicts);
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
