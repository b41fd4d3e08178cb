// A port range of a filter rule; the same 16 bytes in memory and in the
// packed form. kNoPort on a side means that side has no port.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kNoPort = 65536;

struct PortRange {
  uint32_t localLow;
  uint32_t localHigh;
  uint32_t remoteLow;
  uint32_t remoteHigh;
};
static_assert(sizeof(PortRange) == 16, "port range layout");
static_assert(offsetof(PortRange, localLow) == 0, "port range layout");
static_assert(offsetof(PortRange, localHigh) == 4, "port range layout");
static_assert(offsetof(PortRange, remoteLow) == 8, "port range layout");
static_assert(offsetof(PortRange, remoteHigh) == 12, "port range layout");
