// Packed rule sets built by hand for the simulated driver's tests: the counts,
// Action and Direction and valid IP ranges are set, the rest stays zero, so
// that the sets also pass validation when they are read back.
#pragma once

#include <cstdint>
#include <vector>

#include "standins/nfdrvctrlio/driver_state.h"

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
  rule[10] = 1;  // Direction
  // A marker behind the header, so that a test sees the arrays travel along.
  if (rule.size() > 136) rule[136] = 0xA5;
  // Valid IP ranges 1-2 (a zero bound fails validation).
  const size_t ips = 136 + 28 * shape.macs;
  for (size_t i = 0; i < shape.ips; ++i) {
    rule[ips + 8 * i] = 1;
    rule[ips + 8 * i + 4] = 2;
  }
  return rule;
}

inline Bytes PackedSet(const std::vector<RuleShape>& shapes) {
  Bytes set(16, 0);
  set[0] = 2;
  for (size_t i = 0; i < shapes.size(); ++i) {
    Bytes rule = PackedRule(shapes[i]);
    rule[16] = static_cast<uint8_t>(shapes.size() - i);  // rules remaining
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
