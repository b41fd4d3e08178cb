// The writing rule commands: the request's rules go JSON -> rule set ->
// packed form -> driver. The module name reaches the driver as it came,
// without a look-up in the module table.
#include <cstdint>
#include <string>

#include "base_library/text_convert.h"
#include "handlers/handlers.h"
#include "handlers/rule_buffer.h"
#include "handlers/rule_members.h"
#include "log/logger.h"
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
vyk::HResult PackAndDeliver(const Request& request, FilterRuleSet* set, const Deliver& deliver) {
  RuleBuffer buffer(request.answerScope, GetPackedSize(set));
  if (!buffer) return vyk::kE_INSUFFICIENT_BUFFER;
  uint32_t byteCount = 0;
  const vyk::HResult packed =
      SerializeFilterRule(set, buffer.Data(), static_cast<uint32_t>(buffer.Size()), &byteCount);
  if (vyk::Failed(packed)) return packed;
  return deliver(buffer.Data(), byteCount);
}

// The request's rules: those read as it was parsed, or those of the call.
vyk::HResult ReadRequestRules(const Request& request, FilterRuleSet* set) {
  return request.rules != nullptr ? ReadFilterRuleSet(*request.call, request.rules, set)
                                  : ReadFilterRuleSet(*request.call, set);
}

}  // namespace

vyk::HResult SetFilterRulesEx(const Request& request, AnswerBlock*) {
  FilterRuleSet set;
  const rapidjson::Value* moduleId = nullptr;
  int32_t remove = kSetRequestRules;
  request.stage = HandlerStage::kReadingCall;
  moduleId = FindModuleId(*request.call);
  if (moduleId == nullptr) {
    LOG_TRACE(u"%u parse field ModuleID is error\n", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  remove = ReadRemove(*request.call);
  if (remove == kSetRequestRules) {
    const vyk::HResult read = ReadRequestRules(request, &set);
    if (read != vyk::kS_OK) {
      LOG_ERROR(u"%u parse filter rules from json is error\n", VYK_LINE);
      return read;
    }
  }
  request.stage = HandlerStage::kOther;

  const std::u16string module = Utf8ToWide(moduleId->GetString());
  if (remove == kRemoveRules) {
    const vyk::HResult removed = request.driver->SetFilterRules(nullptr, 0, module.c_str());
    if (vyk::Failed(removed)) LOG_ERROR(u"%u error\n", VYK_LINE);
    return removed;
  }
  // Any other value but 0 sets the still empty set.
  const vyk::HResult result =
      PackAndDeliver(request, &set, [&](const uint8_t* packed, uint32_t size) {
        return request.driver->SetFilterRules(packed, size, module.c_str());
      });
  if (vyk::Failed(result)) {
    LOG_ERROR(u"%u error：0x%0.8x\n", VYK_LINE, static_cast<uint32_t>(result));
  }
  return result;
}

vyk::HResult AdjustFilterRules(const Request& request, AnswerBlock*) {
  FilterRuleSet set;
  const rapidjson::Value* moduleId = nullptr;
  uint32_t flags = 0;
  uint32_t ruleType = 0;
  request.stage = HandlerStage::kReadingCall;
  moduleId = FindModuleId(*request.call);
  if (moduleId == nullptr) {
    LOG_TRACE(u"%u parse field ModuleID error\n", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  if (!ReadJsonU32(*request.call, "Flags", &flags)) {
    LOG_TRACE(u"%u parse field Flags error\n", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  if (!ReadJsonU32(*request.call, "RuleType", &ruleType)) {
    LOG_TRACE(u"%u parse field RuleType error\n", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  if (flags == UINT32_MAX) {
    LOG_TRACE(u"%u flags is invalid\n", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  if (ruleType == UINT32_MAX) {
    LOG_TRACE(u"%u rule type is invalid\n", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  const vyk::HResult read = ReadRequestRules(request, &set);
  if (read != vyk::kS_OK) {
    LOG_ERROR(u"%u get filter rules from json error\n", VYK_LINE);
    return read;
  }
  request.stage = HandlerStage::kOther;

  const vyk::HResult result =
      PackAndDeliver(request, &set, [&](const uint8_t* packed, uint32_t size) {
        const std::u16string module = Utf8ToWide(moduleId->GetString());
        request.driver->SelectModule(module.c_str());
        const vyk::HResult adjusted =
            request.driver->AdjustFilterRules(packed, size, ruleType, flags);
        if (vyk::Failed(adjusted)) LOG_ERROR(u"%u adjust filter rules error\n", VYK_LINE);
        return adjusted;
      });
  if (vyk::Failed(result)) LOG_ERROR(u"%u adjust filter rules error\n", VYK_LINE);
  return result;
}

}  // namespace handlers
