#include "service/command_json.h"

#include "log/logger.h"
#include "rules/rule_json_reader.h"

namespace {

constexpr size_t kCallDepth = 3;
const char* const kCallPath[kCallDepth] = {"root", "NetFilterCtrl", "Call"};
// Logged when the object of that level of the path is missing.
const char16_t* const kMissingLevel[kCallDepth] = {
    u"%u json format 'root' error\n",
    u"%u json format ['root']['NetFilterCtrl'] error\n",
    u"%u json format ['root']['NetFilterCtrl']['Call'] error\n",
};

}  // namespace

const json::DivertedMember kRequestRules{kCallPath, kCallDepth, "Rules"};

// Null covers three cases alike: `value` is no object, the name is absent, or the member is
// something else, as in "Call": [].
const rapidjson::Value* FindObjectMember(const rapidjson::Value& value, const char* name) {
  if (!value.IsObject()) return nullptr;
  const auto member = value.FindMember(name);
  if (member == value.MemberEnd() || !member->value.IsObject()) return nullptr;
  return &member->value;
}

const rapidjson::Value* FindCallObject(const rapidjson::Value& document, bool logMissing) {
  const rapidjson::Value* level = &document;
  for (size_t i = 0; i < kCallDepth; ++i) {
    level = FindObjectMember(*level, kCallPath[i]);
    if (level == nullptr) {
      if (logMissing) LOG_ERROR(kMissingLevel[i], VYK_LINE);
      return nullptr;
    }
  }
  return level;
}

vyk::HResult ParseCommandJson(const char* text, size_t length, CommandRequest* command) {
  if (text == nullptr || length == 0 || *text == '\0') return vyk::kE_INVALIDARG;
  try {
    // A text that does not parse (or nests too deep) leaves the document
    // null, which the shape test refuses.
    ParseTextReadingRules(command->document, text, length, kRequestRules, &command->rules);
    command->request.messageSize = length;
    command->request.call = FindCallObject(command->document, true);
    if (command->request.call == nullptr) {
      LOG_TRACE(u"%u invalid json command error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    return vyk::kS_OK;
  } catch (...) {
    LOG_TRACE(u"%u parse sdk command error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}
