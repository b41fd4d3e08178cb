// The 16 bytes that open a packed rule set; packed rules follow back to back.
#pragma once

#include <cstddef>
#include <cstdint>

struct PackedSetHeader {
  uint64_t version;
  uint8_t reserved[8];
};
static_assert(sizeof(PackedSetHeader) == 16, "packed set header layout");
static_assert(offsetof(PackedSetHeader, version) == 0, "packed set header layout");
static_assert(offsetof(PackedSetHeader, reserved) == 8, "packed set header layout");
