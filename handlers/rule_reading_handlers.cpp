// The reading rule commands: driver -> packed form -> rule set -> JSON of the
// module's rules. Only names of the module table are read back.
#include <cstdint>
#include <string>

#include "handlers/handlers.h"
#include "handlers/response_document.h"
#include "handlers/rule_buffer.h"
#include "handlers/rule_members.h"
#include "log/logger.h"
#include "log/text_convert.h"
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
// leaves in a read buffer of its own, freed before this returns; *packedBytes
// is the size of the set read.
template <class Read>
vyk::HResult ReadDriverRules(const Read& read, FilterRuleSet* set, uint32_t* packedBytes) {
  RuleBuffer buffer(kRuleReadBufferSize);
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
  *packedBytes = byteCount;
  return DeserializeFilterRule(buffer.Data(), byteCount, set);
}

// The members after "Method", closed into a whole document. S_OK, or the
// failure of writing the rules (logged).
vyk::HResult WriteRulesDocument(const ModuleRequest& request, const FilterRuleSet& set,
                                BlockResponseDocument* response) {
  ResponseWriterOf<json::TextBlockBuffer>& writer = response->Writer();
  writer.Key("ModuleID");
  writer.String(request.moduleId->GetString(), request.moduleId->GetStringLength());
  writer.Key("Version");
  writer.Uint64(set.version);
  const vyk::HResult written = WriteFilterRules(&set, request.moduleNumber, &writer);
  if (vyk::Failed(written)) LOG_ERROR(u"%u filter rules to json error\n", VYK_LINE);
  response->Close();
  return written;
}

}  // namespace

vyk::HResult GetFilterRulesEx(INfDrvCtrl* driver, const rapidjson::Value& call,
                              StreamedRules* rules, char** text) {
  ModuleRequest request;
  try {
    request.moduleId = FindModuleId(call);
    if (request.moduleId == nullptr) return vyk::kE_INVALIDARG;
    NameModule(&request);
    if (request.moduleNumber == -1) return vyk::kE_INVALIDARG;
  } catch (...) {
    LOG_ERROR(u"%u got exception parse command from json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }

  FilterRuleSet set;
  uint32_t packedBytes = 0;
  const vyk::HResult read = ReadDriverRules(
      [&](uint8_t* buffer, uint32_t size, uint32_t* byteCount) {
        return driver->GetFilterRules(buffer, size, byteCount, request.module.c_str());
      },
      &set, &packedBytes);
  if (read != vyk::kS_OK) return read;
  BudgetGrant answerRoom(AnswerAllowance(packedBytes));
  if (!answerRoom) return vyk::kE_INSUFFICIENT_BUFFER;

  try {
    BlockResponseDocument response("GetFilterRulesEx");
    // The text goes out also when the rules could not all be written.
    const vyk::HResult written = WriteRulesDocument(request, set, &response);
    char* block = response.TakeBlock();
    if (block == nullptr) {
      LOG_TRACE(u"allocate buffer for response error");
      return vyk::kE_FAIL;
    }
    *text = block;
    answerRoom.KeepUntilAnswered();
    return written;
  } catch (...) {
    LOG_ERROR(u"%u got exception when write response to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

vyk::HResult GetFilterCachedRules(INfDrvCtrl* driver, const rapidjson::Value& call,
                                  StreamedRules* rules, char** text) {
  ModuleRequest request;
  uint32_t ruleType = 0;
  try {
    request.moduleId = FindModuleId(call);
    if (request.moduleId == nullptr) {
      LOG_TRACE(u"%u parse field ModuleID error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    if (!ReadJsonU32(call, "RuleType", &ruleType)) {
      LOG_TRACE(u"%u parse field RuleType error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    NameModule(&request);
    if (request.moduleNumber == -1) {
      LOG_TRACE(u"%u get module id error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
  } catch (...) {
    LOG_TRACE(u"%u got exception when parse command from json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }

  FilterRuleSet set;
  uint32_t packedBytes = 0;
  const vyk::HResult read = ReadDriverRules(
      [&](uint8_t* buffer, uint32_t size, uint32_t* byteCount) {
        return driver->GetCachedFilterRules(buffer, size, byteCount, request.module.c_str(),
                                            ruleType);
      },
      &set, &packedBytes);
  if (read != vyk::kS_OK) return read;
  BudgetGrant answerRoom(AnswerAllowance(packedBytes));
  if (!answerRoom) return vyk::kE_INSUFFICIENT_BUFFER;

  try {
    BlockResponseDocument response("GetFilterCachedRules");
    const vyk::HResult written = WriteRulesDocument(request, set, &response);
    if (vyk::Failed(written)) return written;
    char* block = response.TakeBlock();
    if (block == nullptr) {
      LOG_TRACE(u"allocate buffer(%d) for response error.",
                static_cast<int32_t>(response.BlockSize()));
      return vyk::kE_FAIL;
    }
    *text = block;
    answerRoom.KeepUntilAnswered();
    return vyk::kS_OK;
  } catch (...) {
    LOG_ERROR(u"%u got exception when write response to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace handlers
