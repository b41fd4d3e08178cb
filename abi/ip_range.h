// An IPv4 range of a filter rule, addresses in host order (a.b.c.d is
// a * 2^24 + ... + d); the same 8 bytes in memory and in the packed form.
#pragma once

#include <cstddef>
#include <cstdint>

struct IpRange {
  uint32_t low;
  uint32_t high;
};
static_assert(sizeof(IpRange) == 8, "IP range layout");
static_assert(offsetof(IpRange, low) == 0, "IP range layout");
static_assert(offsetof(IpRange, high) == 4, "IP range layout");
