// Arbitrary bytes as a packed rule set from the driver. The input is copied
// to a heap block of exactly its size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/rules/fuzz_check.h"
#include "rules/packed_rule_reader.h"
#include "rules/rule_json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  FilterRuleSet set;
  const vyk::HResult result = DeserializeFilterRule(bytes.data(), bytes.size(), &set);
  if (size < 16) {
    FUZZ_CHECK(result == vyk::kE_INVALIDARG);
    return 0;
  }
  FUZZ_CHECK(result == vyk::kS_OK || result == vyk::kS_FALSE);
  FUZZ_CHECK(set.version == 2);
  // Every rule that fits takes at least a header and is read from the first
  // rule's count, which is one byte.
  FUZZ_CHECK(set.rules.size() <= 255 && set.rules.size() * 136 <= size - 16);
  for (const auto& rule : set.rules) {
    FUZZ_CHECK(rule != nullptr && rule->logs.size() <= 255);
    for (const DomainName& domain : rule->domains) FUZZ_CHECK(domain.size() <= 128);
    if (rule->mid == 0) continue;
    rapidjson::StringBuffer text;
    RuleJsonWriter writer(text);
    writer.StartObject();
    FUZZ_CHECK(WriteFilterRules(&set, rule->mid, &writer) == vyk::kS_OK);
    writer.EndObject();
  }
  return 0;
}
