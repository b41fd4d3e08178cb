// A log record that the driver keeps for a filter rule; the same 616 bytes
// in memory and in the packed form. Bytes 32 to 59 are an ARP packet body.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kLogPathUnits = 264;  // 263 characters and a NUL

struct LogEntry {
  uint16_t ethernet;
  uint16_t protocol;
  uint8_t destinationMac[6];
  uint8_t sourceMac[6];
  uint32_t sourceIp;
  uint32_t destinationIp;
  uint32_t sourcePort;
  uint32_t destinationPort;
  uint16_t arpHardwareType;
  uint16_t arpProtocolType;
  uint8_t arpHardwareSize;
  uint8_t arpProtocolSize;
  uint16_t arpOpcode;
  uint8_t arpSourceMac[6];
  uint8_t arpSourceIp[4];  // little-endian; at offset 46 it cannot be aligned
  uint8_t arpDestinationMac[6];
  uint32_t arpDestinationIp;
  uint8_t direction;
  uint8_t macIndex;
  uint8_t ipIndex;
  uint8_t portIndex;
  uint8_t payloadIndex;
  uint8_t domainIndex;
  uint8_t reserved1[6];
  uint64_t time;  // 0 marks an empty slot
  uint32_t pid;
  char16_t path[kLogPathUnits];
  uint8_t reserved2[4];
};
static_assert(sizeof(LogEntry) == 616, "log entry layout");
static_assert(offsetof(LogEntry, ethernet) == 0, "log entry layout");
static_assert(offsetof(LogEntry, protocol) == 2, "log entry layout");
static_assert(offsetof(LogEntry, destinationMac) == 4, "log entry layout");
static_assert(offsetof(LogEntry, sourceMac) == 10, "log entry layout");
static_assert(offsetof(LogEntry, sourceIp) == 16, "log entry layout");
static_assert(offsetof(LogEntry, destinationIp) == 20, "log entry layout");
static_assert(offsetof(LogEntry, sourcePort) == 24, "log entry layout");
static_assert(offsetof(LogEntry, destinationPort) == 28, "log entry layout");
static_assert(offsetof(LogEntry, arpHardwareType) == 32, "log entry layout");
static_assert(offsetof(LogEntry, arpProtocolType) == 34, "log entry layout");
static_assert(offsetof(LogEntry, arpHardwareSize) == 36, "log entry layout");
static_assert(offsetof(LogEntry, arpProtocolSize) == 37, "log entry layout");
static_assert(offsetof(LogEntry, arpOpcode) == 38, "log entry layout");
static_assert(offsetof(LogEntry, arpSourceMac) == 40, "log entry layout");
static_assert(offsetof(LogEntry, arpSourceIp) == 46, "log entry layout");
static_assert(offsetof(LogEntry, arpDestinationMac) == 50, "log entry layout");
static_assert(offsetof(LogEntry, arpDestinationIp) == 56, "log entry layout");
static_assert(offsetof(LogEntry, direction) == 60, "log entry layout");
static_assert(offsetof(LogEntry, macIndex) == 61, "log entry layout");
static_assert(offsetof(LogEntry, ipIndex) == 62, "log entry layout");
static_assert(offsetof(LogEntry, portIndex) == 63, "log entry layout");
static_assert(offsetof(LogEntry, payloadIndex) == 64, "log entry layout");
static_assert(offsetof(LogEntry, domainIndex) == 65, "log entry layout");
static_assert(offsetof(LogEntry, reserved1) == 66, "log entry layout");
static_assert(offsetof(LogEntry, time) == 72, "log entry layout");
static_assert(offsetof(LogEntry, pid) == 80, "log entry layout");
static_assert(offsetof(LogEntry, path) == 84, "log entry layout");
static_assert(offsetof(LogEntry, reserved2) == 612, "log entry layout");

inline uint32_t ArpSourceIp(const LogEntry& entry) {
  return static_cast<uint32_t>(entry.arpSourceIp[0]) |
         static_cast<uint32_t>(entry.arpSourceIp[1]) << 8 |
         static_cast<uint32_t>(entry.arpSourceIp[2]) << 16 |
         static_cast<uint32_t>(entry.arpSourceIp[3]) << 24;
}

inline void SetArpSourceIp(LogEntry* entry, uint32_t address) {
  for (int i = 0; i < 4; ++i) entry->arpSourceIp[i] = static_cast<uint8_t>(address >> (8 * i));
}
