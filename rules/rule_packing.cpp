#include "rule_packing.h"

#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "log/logger.h"
#include "packed_rule_header.h"
#include "packed_set_header.h"
#include "platform.h"
#include "rule_validation.h"

namespace {

constexpr uint64_t kMaxByteCount = std::numeric_limits<uint32_t>::max();

uint64_t PackedSizeOf(const FilterRule& rule) {
  return PackedRuleSize(rule.macs.size(), rule.ips.size(), rule.ports.size(), rule.payloads.size(),
                        rule.domains.size(), kPackedLogCapacity);
}

uint32_t SaturatedByteCount(uint64_t bytes) {
  return static_cast<uint32_t>(bytes > kMaxByteCount ? kMaxByteCount : bytes);
}

// The address as the driver expects it: a 32-bit address sign-extended.
uint64_t WideAddress(const uint8_t* address) {
  return static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(address)));
}

template <class Entry>
uint8_t* CopyArray(const std::vector<Entry>& entries, uint8_t* out) {
  if (!entries.empty()) std::memcpy(out, entries.data(), entries.size() * sizeof(Entry));
  return out + entries.size() * sizeof(Entry);
}

PayloadEntry PackedPayload(const PayloadEntry& payload) {
  PayloadEntry packed = payload;
  if (packed.size > kMaxPayloadPatternBytes) packed.size = kMaxPayloadPatternBytes;
  std::memset(packed.pattern + packed.size, 0, kMaxPayloadPatternBytes - packed.size);
  packed.reserved = 0;
  return packed;
}

uint8_t* WritePayloads(const std::vector<PayloadEntry>& payloads, uint8_t* out) {
  for (const PayloadEntry& payload : payloads) {
    const PayloadEntry packed = PackedPayload(payload);
    std::memcpy(out, &packed, sizeof packed);
    out += sizeof packed;
  }
  return out;
}

// A domain that does not convert leaves its slot zero; a long one is cut at
// 127 bytes so that the slot keeps its NUL.
uint8_t* WriteDomains(const std::vector<std::u16string>& domains, uint8_t* out) {
  for (const std::u16string& domain : domains) {
    std::memset(out, 0, sizeof(DomainSlot));
    const std::string utf8 = DomainUtf8(domain);
    std::memcpy(out, utf8.data(),
                utf8.size() < kDomainSlotBytes ? utf8.size() : kDomainSlotBytes - 1);
    out += sizeof(DomainSlot);
  }
  return out;
}

uint8_t* WriteLogArea(const std::vector<LogEntry>& logs, uint8_t* out) {
  std::memset(out, 0, sizeof(LogEntry) * kPackedLogCapacity);
  for (size_t k = 0; k < logs.size(); ++k) {
    std::memcpy(out + sizeof(LogEntry) * (k % kPackedLogCapacity), &logs[k], sizeof(LogEntry));
  }
  return out + sizeof(LogEntry) * kPackedLogCapacity;
}

PackedRuleHeader HeaderFields(const FilterRule& rule, uint8_t rulesRemaining) {
  PackedRuleHeader header{};
  header.action = rule.action;
  header.direction = rule.direction;
  header.ethernet = rule.ethernet;
  header.protocol = rule.protocol;
  header.rulesRemaining = rulesRemaining;
  header.macCount = static_cast<uint8_t>(rule.macs.size());
  header.ipCount = static_cast<uint8_t>(rule.ips.size());
  header.portCount = static_cast<uint8_t>(rule.ports.size());
  header.payloadCount = static_cast<uint8_t>(rule.payloads.size());
  header.domainCount = static_cast<uint8_t>(rule.domains.size());
  header.logCount = static_cast<uint8_t>(rule.logs.size());
  header.logCapacity = kPackedLogCapacity;
  header.liFlow = rule.liFlow;
  header.mid = rule.mid;
  header.id = rule.id;
  header.priority = rule.priority;
  header.perSeconds = rule.perSeconds;
  header.cntInTime = rule.cntInTime;
  header.dnsPort = rule.dnsPort;
  return header;
}

// Writes one packed rule at `out`; returns where it ends.
uint8_t* WritePackedRule(const FilterRule& rule, uint8_t rulesRemaining, bool last, uint8_t* out) {
  PackedRuleHeader header = HeaderFields(rule, rulesRemaining);
  uint8_t* cursor = out + sizeof header;
  header.macArray = WideAddress(cursor);
  cursor = CopyArray(rule.macs, cursor);
  header.ipArray = WideAddress(cursor);
  cursor = CopyArray(rule.ips, cursor);
  header.portArray = WideAddress(cursor);
  cursor = CopyArray(rule.ports, cursor);
  header.payloadArray = WideAddress(cursor);
  cursor = WritePayloads(rule.payloads, cursor);
  header.domainArray = WideAddress(cursor);
  cursor = WriteDomains(rule.domains, cursor);
  header.logArea = WideAddress(cursor);
  cursor = WriteLogArea(rule.logs, cursor);
  header.next = last ? 0 : WideAddress(cursor);
  std::memcpy(out, &header, sizeof header);
  return cursor;
}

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

std::string DomainUtf8(const std::u16string& domain) {
  return platform::Utf16ToUtf8(domain.data(), domain.size());
}

uint32_t GetPackedSize(const FilterRuleSet* set) {
  if (set == nullptr) return 0;
  uint64_t bytes = sizeof(PackedSetHeader);
  for (const std::unique_ptr<FilterRule>& rule : set->rules) {
    if (rule) bytes += PackedSizeOf(*rule);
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
    if (byteCount != nullptr) *byteCount = 0;
    for (const FilterRule* rule : kept) bytes += PackedSizeOf(*rule);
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
