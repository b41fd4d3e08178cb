// The reading rule commands: driver -> packed form -> rule set -> JSON of the
// module's rules. Only names of the module table are read back.
#include <cstdint>
#include <optional>
#include <string>

#include "base_library/text_convert.h"
#include "handlers/handlers.h"
#include "handlers/response_document.h"
#include "handlers/rule_buffer.h"
#include "handlers/rule_members.h"
#include "log/logger.h"
#include "rules/packed_rule_reader.h"
#include "rules/rule_json_writer.h"

namespace handlers {

namespace {

// What a read holds once the read buffer has gone back, taken from the
// large-buffer budget until its answer has been sent: the rule set while it
// is written (measured: about 1.5 times the packed set for the largest set)
// and the answer, whose JSON for that set runs to about 1.7 times the packed
// set and twice that while its block grows. Sized to the set the driver
// handed back, so that reading a small module costs little of the budget.
constexpr size_t kAnswerFactor = 5;
constexpr size_t kAnswerFloor = 64 * 1024;
size_t AnswerAllowance(uint32_t packedBytes) {
  return kAnswerFactor * size_t{packedBytes} + kAnswerFloor;
}

// What the request names: its "ModuleID" member as received, the wide name
// the driver takes and the module number of the table.
struct ModuleRequest {
  const rapidjson::Value* moduleId = nullptr;
  std::u16string module;
  int32_t moduleNumber = -1;
};

void NameModule(ModuleRequest* request) {
  request->module = Utf8ToWide(request->moduleId->GetString());
  request->moduleNumber = GetModuleId(request->module.c_str());
}

// Fills `set` from the packed rules that `read` (buffer, size, byte count)
// leaves in a read buffer of its own, freed before this returns. The room of
// the set and its answer (`answerRoom`, sized to the packed set) is taken
// before the set is built, so that a read waiting for it holds no more than
// its read buffer, which the budget counts too.
template <class Read>
vyk::HResult ReadDriverRules(const Request& request, const Read& read, FilterRuleSet* set,
                             std::optional<BudgetGrant>* answerRoom) {
  RuleBuffer buffer(request.answerScope, kRuleReadBufferSize);
  if (!buffer) return vyk::kE_INSUFFICIENT_BUFFER;
  uint32_t byteCount = 0;
  const vyk::HResult hr = read(buffer.Data(), kRuleReadBufferSize, &byteCount);
  if (vyk::Failed(hr)) return hr;
  // The count comes from the driver; the rules beyond the buffer it was
  // handed cannot be there, so only the buffer is read.
  if (byteCount > kRuleReadBufferSize) {
    LOG_ERROR(u"%u driver reported %u bytes for a buffer of %u\n", VYK_LINE, byteCount,
              kRuleReadBufferSize);
    byteCount = kRuleReadBufferSize;
  }
  answerRoom->emplace(request.answerScope, AnswerAllowance(byteCount));
  if (!**answerRoom) return vyk::kE_INSUFFICIENT_BUFFER;
  return DeserializeFilterRule(buffer.Data(), byteCount, set);
}

// The members after "Method", closed into a whole document. S_OK, or the
// failure of writing the rules.
vyk::HResult WriteRulesDocument(const ModuleRequest& named, const FilterRuleSet& set,
                                BlockResponseDocument* response) {
  ResponseWriterOf<json::TextBlockBuffer>& writer = response->Writer();
  writer.Key("ModuleID");
  writer.String(named.moduleId->GetString(), named.moduleId->GetStringLength());
  writer.Key("Version");
  writer.Uint64(set.version);
  const vyk::HResult written = WriteFilterRules(&set, named.moduleNumber, &writer);
  response->Close();
  return written;
}

// The answer of a read: the document written straight into the block that
// the answer takes, and its room (taken as the set was read) kept until the
// answer has gone out.
Outcome AnswerWithRules(const Request& request, const ModuleRequest& named,
                        const FilterRuleSet& set, BudgetGrant* answerRoom, AnswerBlock* answer) {
  request.stage = HandlerStage::kWritingAnswer;
  BlockResponseDocument response(request.method->name);
  // A rule that could not be written (memory running out) ends in the
  // middle of its text: the document would be no JSON, or a set without
  // that rule, so there is no text.
  const vyk::HResult written = WriteRulesDocument(named, set, &response);
  if (vyk::Failed(written)) return {written, FailureReason::kRulesUnwritten};
  char* block = response.TakeBlock();
  if (block == nullptr) {
    return {vyk::kE_FAIL, FailureReason::kNoAnswerBlock,
            static_cast<uint32_t>(response.BlockSize())};
  }
  answer->Take(block);
  answerRoom->KeepUntilAnswered();
  return vyk::kS_OK;
}

}  // namespace

Outcome GetFilterRulesEx(const Request& request, AnswerBlock* answer) {
  ModuleRequest named;
  request.stage = HandlerStage::kReadingCall;
  named.moduleId = FindModuleId(*request.call);
  // Its row has no words for these.
  if (named.moduleId == nullptr) return {vyk::kE_INVALIDARG, FailureReason::kNoModuleId};
  NameModule(&named);
  if (named.moduleNumber == -1) return {vyk::kE_INVALIDARG, FailureReason::kUnknownModule};
  request.stage = HandlerStage::kOther;

  FilterRuleSet set;
  std::optional<BudgetGrant> answerRoom;
  const vyk::HResult read = ReadDriverRules(
      request,
      [&](uint8_t* buffer, uint32_t size, uint32_t* byteCount) {
        return request.driver->GetFilterRules(buffer, size, byteCount, named.module.c_str());
      },
      &set, &answerRoom);
  if (read != vyk::kS_OK) return read;
  return AnswerWithRules(request, named, set, &*answerRoom, answer);
}

Outcome GetFilterCachedRules(const Request& request, AnswerBlock* answer) {
  ModuleRequest named;
  uint32_t ruleType = 0;
  request.stage = HandlerStage::kReadingCall;
  named.moduleId = FindModuleId(*request.call);
  if (named.moduleId == nullptr) return {vyk::kE_INVALIDARG, FailureReason::kNoModuleId};
  if (!ReadJsonU32(*request.call, "RuleType", &ruleType)) {
    return {vyk::kE_INVALIDARG, FailureReason::kNoRuleType};
  }
  NameModule(&named);
  if (named.moduleNumber == -1) return {vyk::kE_INVALIDARG, FailureReason::kUnknownModule};
  request.stage = HandlerStage::kOther;

  FilterRuleSet set;
  std::optional<BudgetGrant> answerRoom;
  const vyk::HResult read = ReadDriverRules(
      request,
      [&](uint8_t* buffer, uint32_t size, uint32_t* byteCount) {
        return request.driver->GetCachedFilterRules(buffer, size, byteCount, named.module.c_str(),
                                                    ruleType);
      },
      &set, &answerRoom);
  if (read != vyk::kS_OK) return read;
  return AnswerWithRules(request, named, set, &*answerRoom, answer);
}

}  // namespace handlers
