// The writing rule commands: the request's rules go JSON -> rule set ->
// packed form -> driver. The module name reaches the driver as it came,
// without a look-up in the module table.
#include <cstdint>
#include <string>

#include "base_library/text_convert.h"
#include "handlers/handlers.h"
#include "handlers/rule_buffer.h"
#include "handlers/rule_members.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_packing.h"

namespace handlers {

namespace {

constexpr int32_t kRemoveRules = 1;
constexpr int32_t kSetRequestRules = 0;

// "Remove" is read as a signed 32-bit integer; anything else (absent, null,
// true, 1.5, 4294967295) means the request's rules are set.
int32_t ReadRemove(const rapidjson::Value& call) {
  int32_t remove = kSetRequestRules;
  ReadJsonI32(call, "Remove", &remove);
  return remove;
}

// Packs the set into `buffer`, allocated at exactly the set's packed size,
// and hands the packed bytes to `deliver` (buffer, byte count) when packing
// succeeded. The buffer is freed before this returns.
template <class Deliver>
Outcome PackAndDeliver(const Request& request, FilterRuleSet* set, const Deliver& deliver) {
  RuleBuffer buffer(request.answerScope, GetPackedSize(set));
  if (!buffer) return {vyk::kE_INSUFFICIENT_BUFFER, FailureReason::kRulesUnpacked};
  uint32_t byteCount = 0;
  const vyk::HResult packed =
      SerializeFilterRule(set, buffer.Data(), static_cast<uint32_t>(buffer.Size()), &byteCount);
  if (vyk::Failed(packed)) return {packed, FailureReason::kRulesUnpacked};
  const vyk::HResult delivered = deliver(buffer.Data(), byteCount);
  if (vyk::Failed(delivered)) return {delivered, FailureReason::kDriverRefused};
  return delivered;
}

// The request's rules: those read as it was parsed, or those of the call.
vyk::HResult ReadRequestRules(const Request& request, FilterRuleSet* set) {
  return request.rules != nullptr ? ReadFilterRuleSet(*request.call, request.rules, set)
                                  : ReadFilterRuleSet(*request.call, set);
}

}  // namespace

Outcome SetFilterRulesEx(const Request& request, AnswerBlock*) {
  FilterRuleSet set;
  const rapidjson::Value* moduleId = nullptr;
  int32_t remove = kSetRequestRules;
  request.stage = HandlerStage::kReadingCall;
  moduleId = FindModuleId(*request.call);
  if (moduleId == nullptr) return {vyk::kE_INVALIDARG, FailureReason::kNoModuleId};
  remove = ReadRemove(*request.call);
  if (remove == kSetRequestRules) {
    const vyk::HResult read = ReadRequestRules(request, &set);
    if (read != vyk::kS_OK) return {read, FailureReason::kRulesUnread};
  }
  request.stage = HandlerStage::kOther;

  const std::u16string module = Utf8ToWide(moduleId->GetString());
  if (remove == kRemoveRules) {
    const vyk::HResult removed = request.driver->SetFilterRules(nullptr, 0, module.c_str());
    if (vyk::Failed(removed)) return {removed, FailureReason::kRemoveRefused};
    return removed;
  }
  // Any other value but 0 sets the still empty set.
  return PackAndDeliver(request, &set, [&](const uint8_t* packed, uint32_t size) {
    return request.driver->SetFilterRules(packed, size, module.c_str());
  });
}

Outcome AdjustFilterRules(const Request& request, AnswerBlock*) {
  FilterRuleSet set;
  const rapidjson::Value* moduleId = nullptr;
  uint32_t flags = 0;
  uint32_t ruleType = 0;
  request.stage = HandlerStage::kReadingCall;
  moduleId = FindModuleId(*request.call);
  if (moduleId == nullptr) return {vyk::kE_INVALIDARG, FailureReason::kNoModuleId};
  if (!ReadJsonU32(*request.call, "Flags", &flags)) {
    return {vyk::kE_INVALIDARG, FailureReason::kNoFlags};
  }
  if (!ReadJsonU32(*request.call, "RuleType", &ruleType)) {
    return {vyk::kE_INVALIDARG, FailureReason::kNoRuleType};
  }
  if (flags == UINT32_MAX) return {vyk::kE_INVALIDARG, FailureReason::kFlagsInvalid};
  if (ruleType == UINT32_MAX) return {vyk::kE_INVALIDARG, FailureReason::kRuleTypeInvalid};
  const vyk::HResult read = ReadRequestRules(request, &set);
  if (read != vyk::kS_OK) return {read, FailureReason::kRulesUnread};
  request.stage = HandlerStage::kOther;

  return PackAndDeliver(request, &set, [&](const uint8_t* packed, uint32_t size) {
    const std::u16string module = Utf8ToWide(moduleId->GetString());
    request.driver->SelectModule(module.c_str());
    return request.driver->AdjustFilterRules(packed, size, ruleType, flags);
  });
}

}  // namespace handlers
