// Packed rule sets (the bytes the driver receives and hands back) written by
// hand for tests, at the offsets of the documented layout
// (abi/packed_rule_header.h): a set header of 16 bytes (Version 2, then
// zeros), and per rule a 136-byte header followed without gaps by its MAC
// entries, IP ranges, port ranges, payloads, domain slots and log area.
// The offsets are written out here, independent of the layout declarations
// under test; the packing test checks this builder against literal offsets
// once, and every other test builds its images here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_image.h"

namespace packed_image {

constexpr size_t kSetHeader = 16;
constexpr size_t kRuleHeader = 136;
constexpr size_t kMacEntry = 28;
constexpr size_t kIpEntry = 8;
constexpr size_t kPortEntry = 16;
constexpr size_t kPayloadEntry = 24;
constexpr size_t kDomainSlot = 128;
constexpr size_t kLogSlot = 616;
constexpr uint8_t kLogCapacity = 128;
constexpr size_t kLogArea = kLogCapacity * kLogSlot;
// A rule without entries and with the full log area: 78984 bytes.
constexpr size_t kEmptyRule = kRuleHeader + kLogArea;

// Where the fields of a rule header lie, from its first byte.
namespace at {
constexpr size_t kNext = 0, kAction = 8, kDirection = 10, kEthernet = 12, kProtocol = 14;
constexpr size_t kRemaining = 16, kMacCount = 17, kMacArray = 24, kIpCount = 32, kIpArray = 40;
constexpr size_t kPortCount = 48, kPortArray = 56, kPayloadCount = 64, kPayloadArray = 72;
constexpr size_t kDomainCount = 80, kDomainArray = 88, kLogCount = 96, kLogCapacity = 97;
constexpr size_t kLogArea = 104, kLiFlow = 112, kMid = 120, kId = 124, kPriority = 128;
constexpr size_t kPerSeconds = 132, kCntInTime = 133, kDnsPort = 134;
}  // namespace at

// The scalar fields and counts of one packed rule header.
struct Rule {
  uint16_t action = 0;
  uint8_t direction = 0;
  uint16_t ethernet = 0;
  uint16_t protocol = 0;
  uint8_t remaining = 0;
  uint8_t macs = 0, ips = 0, ports = 0, payloads = 0, domains = 0;
  uint64_t liFlow = 0;
  uint8_t mid = 0;
  uint32_t id = 0, priority = 0;
  uint8_t perSeconds = 0, cntInTime = 0;
  uint16_t dnsPort = 0;
  uint8_t logCount = 0;
  uint8_t logCapacity = kLogCapacity;

  // Header, entries and log area.
  size_t Size() const {
    return kRuleHeader + kMacEntry * macs + kIpEntry * ips + kPortEntry * ports +
           kPayloadEntry * payloads + kDomainSlot * domains + kLogSlot * logCapacity;
  }
  // Where its entries begin, from the rule's first byte: MAC entries first.
  size_t MacsAt() const { return kRuleHeader; }
  size_t IpsAt() const { return MacsAt() + kMacEntry * macs; }
  size_t PortsAt() const { return IpsAt() + kIpEntry * ips; }
  size_t PayloadsAt() const { return PortsAt() + kPortEntry * ports; }
  size_t DomainsAt() const { return PayloadsAt() + kPayloadEntry * payloads; }
  size_t LogsAt() const { return DomainsAt() + kDomainSlot * domains; }
};

// The set header at 0: Version 2.
inline void PutSetHeader(ByteImage* image) { image->U64(0, 2); }

// The header fields of `rule` at `offset`, without addresses.
inline void PutRuleFields(ByteImage* image, size_t offset, const Rule& rule) {
  image->U16(offset + at::kAction, rule.action).U8(offset + at::kDirection, rule.direction);
  image->U16(offset + at::kEthernet, rule.ethernet).U16(offset + at::kProtocol, rule.protocol);
  image->U8(offset + at::kRemaining, rule.remaining).U8(offset + at::kMacCount, rule.macs);
  image->U8(offset + at::kIpCount, rule.ips).U8(offset + at::kPortCount, rule.ports);
  image->U8(offset + at::kPayloadCount, rule.payloads);
  image->U8(offset + at::kDomainCount, rule.domains).U8(offset + at::kLogCount, rule.logCount);
  image->U8(offset + at::kLogCapacity, rule.logCapacity).U64(offset + at::kLiFlow, rule.liFlow);
  image->U8(offset + at::kMid, rule.mid).U32(offset + at::kId, rule.id);
  image->U32(offset + at::kPriority, rule.priority).U8(offset + at::kPerSeconds, rule.perSeconds);
  image->U8(offset + at::kCntInTime, rule.cntInTime).U16(offset + at::kDnsPort, rule.dnsPort);
}

// The array addresses of the rule at `offset` as the packer stores them for
// a set at address `base`: each list's first entry, placed by the counts.
inline void PutArrayAddresses(ByteImage* image, size_t offset, const Rule& rule, uint64_t base) {
  const std::pair<size_t, size_t> arrays[] = {
      {at::kMacArray, rule.MacsAt()},       {at::kIpArray, rule.IpsAt()},
      {at::kPortArray, rule.PortsAt()},     {at::kPayloadArray, rule.PayloadsAt()},
      {at::kDomainArray, rule.DomainsAt()}, {at::kLogArea, rule.LogsAt()}};
  for (const auto& [field, entries] : arrays) image->U64(offset + field, base + offset + entries);
}

// The whole header of a packed rule of a set at `base`: fields, addresses
// and, unless it is the last, the address of the rule behind it. Returns
// where its entries begin.
inline size_t PutRule(ByteImage* image, size_t offset, const Rule& rule, uint64_t base, bool last) {
  PutRuleFields(image, offset, rule);
  PutArrayAddresses(image, offset, rule, base);
  if (!last) image->U64(offset + at::kNext, base + offset + rule.Size());
  return offset + kRuleHeader;
}

inline void PutMac(ByteImage* image, size_t offset, uint8_t type,
                   const std::vector<uint8_t>& source, const std::vector<uint8_t>& destination,
                   const std::vector<uint8_t>& address, uint32_t ip) {
  image->U8(offset, type).Raw(offset + 1, source).Raw(offset + 7, destination);
  image->Raw(offset + 16, address).U32(offset + 24, ip);
}

inline void PutIpRange(ByteImage* image, size_t offset, uint32_t low, uint32_t high) {
  image->U32(offset, low).U32(offset + 4, high);
}

inline void PutPorts(ByteImage* image, size_t offset, uint32_t localLow, uint32_t localHigh,
                     uint32_t remoteLow, uint32_t remoteHigh) {
  image->U32(offset, localLow).U32(offset + 4, localHigh);
  image->U32(offset + 8, remoteLow).U32(offset + 12, remoteHigh);
}

inline void PutPayload(ByteImage* image, size_t offset, int16_t payloadOffset, int16_t depth,
                       int8_t ctrl, int8_t calc, const std::vector<uint8_t>& pattern) {
  image->U16(offset, static_cast<uint16_t>(payloadOffset));
  image->U16(offset + 2, static_cast<uint16_t>(depth));
  image->U8(offset + 4, static_cast<uint8_t>(ctrl)).U8(offset + 5, static_cast<uint8_t>(calc));
  image->U8(offset + 6, pattern.size()).Raw(offset + 7, pattern);
}

inline void PutDomain(ByteImage* image, size_t offset, const std::string& name) {
  image->Raw(offset, std::vector<uint8_t>(name.begin(), name.end()));
}

// The time and process id of the log slot at `offset` (a slot with a time
// holds an entry).
inline void PutLogTimeAndPid(ByteImage* image, size_t offset, uint64_t time, uint32_t pid) {
  image->U64(offset + 72, time).U32(offset + 80, pid);
}

}  // namespace packed_image
