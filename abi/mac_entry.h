// A MAC match of a filter rule; the same 28 bytes in memory and in the
// packed form handed to the driver.
#pragma once

#include <cstddef>
#include <cstdint>

struct MacEntry {
  uint8_t type;
  uint8_t sourceMac[6];
  uint8_t destinationMac[6];
  uint8_t reserved1[3];
  uint8_t macAddress[6];
  uint8_t reserved2[2];
  uint32_t ip;
};
static_assert(sizeof(MacEntry) == 28, "MAC entry layout");
static_assert(offsetof(MacEntry, type) == 0, "MAC entry layout");
static_assert(offsetof(MacEntry, sourceMac) == 1, "MAC entry layout");
static_assert(offsetof(MacEntry, destinationMac) == 7, "MAC entry layout");
static_assert(offsetof(MacEntry, reserved1) == 13, "MAC entry layout");
static_assert(offsetof(MacEntry, macAddress) == 16, "MAC entry layout");
static_assert(offsetof(MacEntry, reserved2) == 22, "MAC entry layout");
static_assert(offsetof(MacEntry, ip) == 24, "MAC entry layout");
