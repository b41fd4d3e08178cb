#include "tools/client/rule_set_json.h"

#include <rapidjson/error/en.h>

#include "json/bounded_parse.h"
#include "json/json_member.h"

namespace toolkit {

const rapidjson::Value* ParseRuleSetJson(const std::string& text, rapidjson::Document* document,
                                         ProblemList* problems) {
  if (!json::ParseBounded(*document, text.c_str())) {
    problems->push_back({"", std::string("not JSON: ") +
                                 rapidjson::GetParseError_En(document->GetParseError()) +
                                 " at byte " + std::to_string(document->GetErrorOffset())});
    return nullptr;
  }
  if (!document->IsObject()) {
    problems->push_back({"", "not a JSON object"});
    return nullptr;
  }
  const rapidjson::Value* root = FindJsonMember(*document, "root");
  if (root == nullptr) return document;
  const rapidjson::Value* set = root ? FindJsonMember(*root, "NetFilterCtrl") : nullptr;
  const rapidjson::Value* call = set ? FindJsonMember(*set, "Call") : nullptr;
  if (call == nullptr || !call->IsObject()) {
    problems->push_back({"/root/NetFilterCtrl/Call", "missing or not an object"});
    return nullptr;
  }
  return call;
}

}  // namespace toolkit
