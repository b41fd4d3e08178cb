// Packed rule sets built by hand for the simulated driver's tests: the counts,
// Action and Direction and valid IP ranges are set, the rest stays zero, so
// that the sets also pass validation when they are read back.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "standins/nfdrvctrlio/driver_state.h"
#include "tests/support/packed_image.h"

namespace simdriver::testing {

struct RuleShape {
  uint8_t macs = 0, ips = 0, ports = 0, payloads = 0, domains = 0, logCapacity = 128;
  uint16_t action = 1;
};

inline packed_image::Rule ImageRule(const RuleShape& shape) {
  packed_image::Rule rule;
  rule.action = shape.action;
  rule.direction = 1;
  std::tie(rule.macs, rule.ips, rule.ports, rule.payloads, rule.domains, rule.logCapacity) =
      std::tie(shape.macs, shape.ips, shape.ports, shape.payloads, shape.domains,
               shape.logCapacity);
  return rule;
}

inline size_t RuleSize(const RuleShape& shape) { return ImageRule(shape).Size(); }

inline Bytes PackedRule(const RuleShape& shape) {
  const packed_image::Rule rule = ImageRule(shape);
  ByteImage image(rule.Size());
  packed_image::PutRuleFields(&image, 0, rule);
  // A marker behind the header, so that a test sees the arrays travel along.
  if (image.size() > packed_image::kRuleHeader) image.U8(packed_image::kRuleHeader, 0xA5);
  // Valid IP ranges 1-2 (a zero bound fails validation).
  for (size_t i = 0; i < shape.ips; ++i) {
    packed_image::PutIpRange(&image, rule.IpsAt() + packed_image::kIpEntry * i, 1, 2);
  }
  return image.bytes();
}

inline Bytes PackedSet(const std::vector<RuleShape>& shapes) {
  ByteImage header(packed_image::kSetHeader);
  packed_image::PutSetHeader(&header);
  Bytes set = header.bytes();
  for (size_t i = 0; i < shapes.size(); ++i) {
    Bytes rule = PackedRule(shapes[i]);
    rule[packed_image::at::kRemaining] = static_cast<uint8_t>(shapes.size() - i);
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
