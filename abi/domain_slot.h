// One domain of a packed rule: UTF-8, at most 127 bytes and a NUL, the rest
// of the slot zero.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kDomainSlotBytes = 128;

struct DomainSlot {
  char text[kDomainSlotBytes];
};
static_assert(sizeof(DomainSlot) == 128, "domain slot layout");
static_assert(offsetof(DomainSlot, text) == 0, "domain slot layout");
