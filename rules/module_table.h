// The fixed table of client modules and their module numbers.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModuleTableEntry {
  const char16_t* name;
  uint8_t number;
};

constexpr size_t kModuleTableSize = 23;

// The table in its fixed order; lookups compare names exactly in this order.
const ModuleTableEntry* ModuleTable();
