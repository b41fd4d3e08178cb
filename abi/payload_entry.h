// A payload match of a filter rule; the same 24 bytes in memory and in the
// packed form. Only the first `size` pattern bytes are used, the rest are 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kMaxPayloadPatternBytes = 16;

struct PayloadEntry {
  int16_t offset;
  int16_t depth;
  int8_t ctrl;
  int8_t calc;
  uint8_t size;
  uint8_t pattern[kMaxPayloadPatternBytes];
  uint8_t reserved;
};
static_assert(sizeof(PayloadEntry) == 24, "payload layout");
static_assert(offsetof(PayloadEntry, offset) == 0, "payload layout");
static_assert(offsetof(PayloadEntry, depth) == 2, "payload layout");
static_assert(offsetof(PayloadEntry, ctrl) == 4, "payload layout");
static_assert(offsetof(PayloadEntry, calc) == 5, "payload layout");
static_assert(offsetof(PayloadEntry, size) == 6, "payload layout");
static_assert(offsetof(PayloadEntry, pattern) == 7, "payload layout");
static_assert(offsetof(PayloadEntry, reserved) == 23, "payload layout");
