#include "tools/client/rule_set_json.h"

#include "json/json_member.h"
#include "tools/clientlib/input_text.h"

namespace toolkit {

const rapidjson::Value* ParseRuleSetJson(const std::string& text, rapidjson::Document* document,
                                         ProblemList* problems) {
  std::string error;
  if (!client::ParseInputJson(text, document, &error)) {
    problems->push_back({"", error});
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
