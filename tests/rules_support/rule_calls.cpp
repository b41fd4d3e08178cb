/*
 * Assembles request text around generated rules, pasting members in as strings instead of parsing
 * them.
 */
#include "tests/rules_support/rule_calls.h"

#include "tests/reliability_support/operation_faults.h"
#include "tests/rules_support/largest_rules.h"

std::string LargestMembers() {
  // Built once per process, so a text converter must be installed before the first call.
  static const std::string members = [] {
    const std::string json = LargestRuleSetJson();  // {"Version":2,"Rules":[...]}
    return json.substr(1, json.size() - 2);
  }();
  return members;
}

std::string LargestCall(const std::string& method, const std::string& extra) {
  return R"({"Method":")" + method + R"(","ModuleID":"fw.module",)" + extra + LargestMembers() +
         "}";
}

std::string MalformedRulesCall(const std::string& method, const std::string& extra) {
  std::string call = reliability::RulesCall(method, extra, 3);
  const std::string action = R"("Action":1)";
  // rfind picks the last rule's action; without a match, replace would throw std::out_of_range.
  call.replace(call.rfind(action), action.size(), R"("Action":"one")");
  return call;
}
