// Outside JSON into rule sets, and those sets on to validation, packing and
// JSON again: nothing may crash or touch memory it does not own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/rules/fuzz_check.h"
#include "json/bounded_parse.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_json_writer.h"
#include "rules/rule_packing.h"

namespace {

constexpr uint32_t kMaxPackedBytes = 16 * 1024 * 1024;

void PackAndWrite(FilterRuleSet* set) {
  const uint32_t size = GetPackedSize(set);
  if (size <= kMaxPackedBytes) {
    std::vector<uint8_t> buffer(size);
    uint32_t byteCount = 0;
    const vyk::HResult result = SerializeFilterRule(set, buffer.data(), size, &byteCount);
    FUZZ_CHECK(result == vyk::kS_OK || result == vyk::kS_FALSE || result == vyk::kE_FAIL);
    FUZZ_CHECK(vyk::Failed(result) || byteCount <= size);
  }
  rapidjson::StringBuffer text;
  RuleJsonWriter writer(text);
  writer.StartObject();
  WriteFilterRules(set, 1, &writer);
  writer.EndObject();
}

// Problems as the reader reports them: each names a member of the document.
class CheckedProblems final : public ReadProblemSink {
 public:
  void OnReadProblem(const ReadProblem& problem) override {
    FUZZ_CHECK(!problem.pointer.empty() && problem.pointer[0] == '/');
    FUZZ_CHECK(problem.rule == kNoRuleIndex || problem.pointer.rfind("/Rules/", 0) == 0);
    maxRule = problem.rule == kNoRuleIndex ? maxRule : std::max(maxRule, problem.rule + 1);
  }
  size_t maxRule = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rapidjson::Document document;
  if (!json::ParseBounded(document, text.c_str())) return 0;
  FilterRuleSet set;
  const vyk::HResult result = ReadFilterRuleSet(document, &set);
  FUZZ_CHECK(result == vyk::kS_OK || result == vyk::kE_INVALIDARG);
  FUZZ_CHECK(result == vyk::kS_OK || set.rules.empty());
  // A sink changes nothing of what is read.
  FilterRuleSet reported;
  CheckedProblems problems;
  FUZZ_CHECK(ReadFilterRuleSet(document, &reported, &problems) == result);
  FUZZ_CHECK(reported.rules.size() == set.rules.size());
  FUZZ_CHECK(problems.maxRule <= set.rules.size());
  PackAndWrite(&set);
  return 0;
}
