// The 136-byte header of one packed rule. Its arrays follow without gaps in
// this order: MAC entries, IP ranges, port ranges, payloads, domain slots and
// a log area of logCapacity slots. The address fields hold memory addresses
// widened to 64 bits, so that the 32-bit service and a 64-bit driver agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/domain_slot.h"
#include "abi/ip_range.h"
#include "abi/log_entry.h"
#include "abi/mac_entry.h"
#include "abi/payload_entry.h"
#include "abi/port_range.h"

constexpr uint8_t kPackedLogCapacity = 128;

struct PackedRuleHeader {
  uint64_t next;  // address of the following packed rule, 0 in the last
  uint16_t action;
  uint8_t direction;
  uint8_t reserved1;
  uint16_t ethernet;
  uint16_t protocol;
  uint8_t rulesRemaining;  // this rule and those behind it, low 8 bits
  uint8_t macCount;
  uint8_t reserved2[6];
  uint64_t macArray;
  uint8_t ipCount;
  uint8_t reserved3[7];
  uint64_t ipArray;
  uint8_t portCount;
  uint8_t reserved4[7];
  uint64_t portArray;
  uint8_t payloadCount;
  uint8_t reserved5[7];
  uint64_t payloadArray;
  uint8_t domainCount;
  uint8_t reserved6[7];
  uint64_t domainArray;
  uint8_t logCount;
  uint8_t logCapacity;
  uint8_t reserved7[6];
  uint64_t logArea;
  uint64_t liFlow;
  uint8_t mid;
  uint8_t reserved8[3];
  uint32_t id;
  uint32_t priority;
  uint8_t perSeconds;
  uint8_t cntInTime;
  uint16_t dnsPort;
};
static_assert(sizeof(PackedRuleHeader) == 136, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, next) == 0, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, action) == 8, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, direction) == 10, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved1) == 11, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, ethernet) == 12, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, protocol) == 14, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, rulesRemaining) == 16, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, macCount) == 17, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved2) == 18, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, macArray) == 24, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, ipCount) == 32, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved3) == 33, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, ipArray) == 40, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, portCount) == 48, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved4) == 49, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, portArray) == 56, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, payloadCount) == 64, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved5) == 65, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, payloadArray) == 72, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, domainCount) == 80, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved6) == 81, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, domainArray) == 88, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, logCount) == 96, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, logCapacity) == 97, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved7) == 98, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, logArea) == 104, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, liFlow) == 112, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, mid) == 120, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, reserved8) == 121, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, id) == 124, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, priority) == 128, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, perSeconds) == 132, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, cntInTime) == 133, "packed rule layout");
static_assert(offsetof(PackedRuleHeader, dnsPort) == 134, "packed rule layout");
