#include <cstring>

#include "platform/platform.h"
#include "rules/rule_lists.h"

void PackPayloadEntry(const PayloadEntry& payload, uint8_t* out) {
  PayloadEntry packed = payload;
  if (packed.size > kMaxPayloadPatternBytes) packed.size = kMaxPayloadPatternBytes;
  // The cap above keeps this length from going negative. With a size of 3 the last 13 bytes are
  // cleared, with 16 none.
  std::memset(packed.pattern + packed.size, 0, kMaxPayloadPatternBytes - packed.size);
  packed.reserved = 0;
  std::memcpy(out, &packed, sizeof packed);
}

std::string DomainSlotText(std::u16string_view domain) {
  return platform::Utf16ToUtf8(domain.data(), domain.size());
}

void PackDomainEntry(const DomainName& domain, uint8_t* out) {
  std::memset(out, 0, sizeof(DomainSlot));
  const std::string utf8 = DomainSlotText({domain.data(), domain.size()});
  std::memcpy(out, utf8.data(),
              utf8.size() < kDomainSlotBytes ? utf8.size() : kDomainSlotBytes - 1);
}

bool UnpackDomainEntry(const uint8_t* in, DomainName* domain) {
  const void* end = std::memchr(in, 0, kDomainSlotBytes);
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - in)
                                       : kDomainSlotBytes;
  if (length == 0) {
    domain->clear();
  } else {
    const std::u16string wide = platform::Utf8ToUtf16(reinterpret_cast<const char*>(in), length);
    domain->assign(wide.data(), wide.size());
  }
  return true;
}

bool UnpackLogEntry(const uint8_t* in, LogEntry* entry) {
  std::memcpy(entry, in, sizeof *entry);
  return entry->time != 0;
}

uint64_t PackedRuleSize(const FilterRule& rule) {
  uint64_t bytes = sizeof(PackedRuleHeader);
  ForEachRuleList([&](const auto& list, size_t) {
    const uint64_t slots =
        list.packedCapacity != nullptr ? list.packedSlots : (rule.*list.member).size();
    bytes += list.packedEntryBytes * slots;
    return true;
  });
  return bytes;
}

void PlacePackedArrays(PackedRuleHeader* header, uint64_t firstArray) {
  uint64_t address = firstArray;
  ForEachRuleList([&](const auto& list, size_t) {
    // Arrays lie back to back: 2 slots of 8 bytes at address 100 put the next array at 116.
    header->*list.packedArray = address;
    address += list.packedEntryBytes * PackedSlots(list, *header);
    return true;
  });
}

const char16_t* RuleListCountError(size_t index) {
  const char16_t* message = nullptr;
  ForEachRuleList([&](const auto& list, size_t at) {
    if (at == index) message = list.countError;
    return at != index;
  });
  return message;
}
