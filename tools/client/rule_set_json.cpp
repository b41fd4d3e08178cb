/*
 * Parses a file and finds the object that should hold the rules, in either of the two layouts. The
 * pointer returned points into the caller's document, which must therefore outlive it and stay
 * unchanged. Whether "Version" and "Rules" are present and valid is left to the caller.
 */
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
  // The presence of "root" picks the layout: with it the rules must be under NetFilterCtrl/Call,
  // even if the top level has "Rules" too.
  const rapidjson::Value* root = FindJsonMember(*document, "root");
  const rapidjson::Value* set = root ? FindJsonMember(*root, "NetFilterCtrl") : nullptr;
  const rapidjson::Value* call = root ? (set ? FindJsonMember(*set, "Call") : nullptr) : document;
  if (call == nullptr || !call->IsObject()) {
    problems->push_back({"/root/NetFilterCtrl/Call", "missing or not an object"});
    return nullptr;
  }
  // Each rule read takes memory of its own, however small its JSON ("{}").
  const rapidjson::Value* rules = FindJsonMember(*call, "Rules");
  // Exactly 100000 rules pass and 100001 are refused.
  if (rules != nullptr && rules->IsArray() && rules->Size() > kMaxRulesRead) {
    problems->push_back({"", std::to_string(rules->Size()) + " rules, more than the " +
                                 std::to_string(kMaxRulesRead) +
                                 " that vykctl reads (a packed set reads back at most 255)"});
    return nullptr;
  }
  return call;
}

}  // namespace toolkit
