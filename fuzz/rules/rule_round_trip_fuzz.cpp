// JSON -> rule set -> packed -> rule set -> JSON -> rule set. Checks that the
// packed form carries every rule that validation kept, changed only where the
// packed form must change it, and that JSON carries rules read back from the
// driver exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/rules/fuzz_check.h"
#include "json/bounded_parse.h"
#include "platform/platform.h"
#include "rules/packed_rule_reader.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_json_writer.h"
#include "rules/rule_packing.h"
#include "rules/rule_validation.h"
#include "tests/rules_support/rule_compare.h"

namespace {

constexpr uint32_t kMaxPackedBytes = 16 * 1024 * 1024;
constexpr size_t kDomainBytesKept = 127;

FilterRuleSet Copy(const FilterRuleSet& set) {
  FilterRuleSet copy;
  copy.version = set.version;
  for (const auto& rule : set.rules) copy.rules.push_back(std::make_unique<FilterRule>(*rule));
  return copy;
}

// What the driver's copy of a kept rule reads back as.
void ExpectAfterPacking(FilterRule* rule) {
  for (PayloadEntry& payload : rule->payloads) {
    if (payload.size > kMaxPayloadPatternBytes) payload.size = kMaxPayloadPatternBytes;
    std::memset(payload.pattern + payload.size, 0, kMaxPayloadPatternBytes - payload.size);
    payload.reserved = 0;
  }
  for (DomainName& domain : rule->domains) {
    std::string utf8 = platform::Utf16ToUtf8(domain.data(), domain.size());
    if (utf8.size() > kDomainBytesKept) utf8.resize(kDomainBytesKept);
    const std::u16string kept = platform::Utf8ToUtf16(utf8.data(), utf8.size());
    domain.assign(kept.data(), kept.size());
  }
  RuleList<LogEntry> logs;
  for (const LogEntry& log : rule->logs) {
    if (log.time != 0) logs.push_back(log);
  }
  rule->logs = logs;
}

// What JSON carries of a log's path: at most 263 units, and only text that
// UTF-8 can hold (an unpaired surrogate from the driver becomes U+FFFD).
void ExpectAfterJson(LogEntry* log) {
  const char16_t* end = std::char_traits<char16_t>::find(log->path, kLogPathUnits, u'\0');
  const size_t units = end != nullptr ? static_cast<size_t>(end - log->path) : kLogPathUnits - 1;
  const std::string utf8 = platform::Utf16ToUtf8(log->path, units);
  std::u16string wide = platform::Utf8ToUtf16(utf8.data(), utf8.size());
  if (wide.size() > kLogPathUnits - 1) wide.resize(kLogPathUnits - 1);
  std::memset(log->path, 0, sizeof log->path);
  std::memcpy(log->path, wide.data(), wide.size() * sizeof(char16_t));
}

// Each module's rules written as JSON and read again give the same rules.
void CheckJsonRoundTrip(const FilterRuleSet& set) {
  std::set<uint8_t> modules;
  for (const auto& rule : set.rules) {
    if (rule->mid != 0) modules.insert(rule->mid);
  }
  for (uint8_t module : modules) {
    rapidjson::StringBuffer text;
    RuleJsonWriter writer(text);
    writer.StartObject();
    writer.Key("Version");
    writer.Uint64(set.version);
    FUZZ_CHECK(WriteFilterRules(&set, module, &writer) == vyk::kS_OK);
    writer.EndObject();
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.GetString());
    FUZZ_CHECK(!document.HasParseError());
    FilterRuleSet read;
    FUZZ_CHECK(ReadFilterRuleSet(document, &read) == vyk::kS_OK);
    FilterRuleSet expected;
    for (const auto& rule : set.rules) {
      if (rule->mid != module) continue;
      expected.rules.push_back(std::make_unique<FilterRule>(*rule));
      for (LogEntry& log : expected.rules.back()->logs) ExpectAfterJson(&log);
    }
    FUZZ_CHECK(RuleSetDifference(expected, read).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rapidjson::Document document;
  if (!json::ParseBounded(document, text.c_str())) return 0;
  FilterRuleSet set;
  if (ReadFilterRuleSet(document, &set) != vyk::kS_OK || set.version != 2) return 0;
  const uint32_t packedSize = GetPackedSize(&set);
  if (packedSize > kMaxPackedBytes) return 0;

  FilterRuleSet kept = Copy(set);
  FilterRuleList removed;
  FUZZ_CHECK(vyk::Succeeded(ValidateFilterRules(&kept, &removed)));

  std::vector<uint8_t> buffer(packedSize);
  uint32_t byteCount = 0;
  const vyk::HResult packed = SerializeFilterRule(&set, buffer.data(), packedSize, &byteCount);
  FUZZ_CHECK(packed == (removed.empty() ? vyk::kS_OK : vyk::kS_FALSE));
  FUZZ_CHECK(set.rules.size() == kept.rules.size() + removed.size());
  buffer.resize(byteCount);

  // Reading validates again, and normalised port ranges may fail then; the
  // rules read back are what that second validation keeps.
  for (auto& rule : kept.rules) ExpectAfterPacking(rule.get());
  FilterRuleList droppedOnReading;
  const vyk::HResult expected = ValidateFilterRules(&kept, &droppedOnReading);
  FilterRuleSet read;
  const vyk::HResult result = DeserializeFilterRule(buffer.data(), buffer.size(), &read);
  FUZZ_CHECK(result == expected);
  FUZZ_CHECK(RuleSetDifference(kept, read).empty());
  CheckJsonRoundTrip(read);
  return 0;
}
