/*
 * Sends a single rule through the service's packer and reader, by way of a set that holds nothing
 * else.
 */
#include "tools/client/packed_round_trip.h"

#include <vector>

#include "rules/packed_rule_reader.h"
#include "rules/rule_packing.h"

namespace toolkit {

RoundTrip PackAndReadBack(const FilterRule& rule, uint64_t setVersion) {
  RoundTrip trip;
  FilterRuleSet one;
  one.version = setVersion;
  one.rules.push_back(std::make_unique<FilterRule>(rule));
  std::vector<uint8_t> bytes(GetPackedSize(&one));
  uint32_t written = 0;
  // S_FALSE ends the trip too: in a set of one it means that the rule itself was dropped, so
  // packed stays false.
  if (SerializeFilterRule(&one, bytes.data(), static_cast<uint32_t>(bytes.size()), &written) !=
      vyk::kS_OK) {
    return trip;
  }
  trip.packed = true;
  FilterRuleSet back;
  std::vector<RuleVerdict> verdicts;
  DeserializeFilterRule(bytes.data(), written, &back, &verdicts);
  if (!verdicts.empty()) trip.verdict = verdicts[0];
  if (trip.verdict.Passed() && !back.rules.empty()) trip.rule = std::move(back.rules[0]);
  return trip;
}

}  // namespace toolkit
