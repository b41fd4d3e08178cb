// Packed rule sets built by hand for the simulated driver's tests: only the
// fields the driver reads are set, the rest stays zero.
#pragma once

#include <cstdint>
#include <vector>

#include "driver_state.h"

namespace simdriver::testing {

struct RuleShape {
  uint8_t macs = 0, ips = 0, ports = 0, payloads = 0, domains = 0, logCapacity = 128;
  uint16_t action = 1;
};

inline size_t RuleSize(const RuleShape& shape) {
  return 136 + 28 * shape.macs + 8 * shape.ips + 16 * shape.ports + 24 * shape.payloads +
         128 * shape.domains + 616 * shape.logCapacity;
}

inline Bytes PackedRule(const RuleShape& shape) {
  Bytes rule(RuleSize(shape), 0);
  rule[8] = static_cast<uint8_t>(shape.action);
  rule[9] = static_cast<uint8_t>(shape.action >> 8);
  rule[17] = shape.macs;
  rule[32] = shape.ips;
  rule[48] = shape.ports;
  rule[64] = shape.payloads;
  rule[80] = shape.domains;
  rule[97] = shape.logCapacity;
  // A marker behind the header, so that a test sees the arrays travel along.
  if (rule.size() > 136) rule[136] = 0xA5;
  return rule;
}

inline Bytes PackedSet(const std::vector<RuleShape>& shapes) {
  Bytes set(16, 0);
  set[0] = 2;
  for (const RuleShape& shape : shapes) {
    const Bytes rule = PackedRule(shape);
    set.insert(set.end(), rule.begin(), rule.end());
  }
  return set;
}

inline uint64_t ReadLe64(const uint8_t* data) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t{data[i]} << (8 * i);
  return value;
}

}  // namespace simdriver::testing
