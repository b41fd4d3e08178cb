/*
 * Builds the request texts by joining strings, without a JSON writer: each call object goes into
 * one common envelope.
 */
#include "bench/pipe/service_requests.h"

#include "tests/rules_support/largest_rules.h"

// `call` is inserted as it stands and must be a complete JSON object.
std::string Envelope(const std::string& call) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)" + call + "}}}";
}

namespace {

// {"Version":2,"Rules":[...]} behind a method and a module.
std::string RulesCall(const char* method, const char* module, const std::string& rules) {
  // Dropping the opening brace of `rules` lets its members continue the call object, and its last
  // brace closes both: {"Version":2} becomes {"Method":"M","ModuleID":"m","Version":2}. An empty
  // object would leave a trailing comma.
  return Envelope(std::string(R"({"Method":")") + method + R"(","ModuleID":")" + module + "\"," +
                  rules.substr(1));
}

}  // namespace

std::string SetLargestRulesJson() {
  return RulesCall("SetFilterRulesEx", "fw.module", LargestRuleSetJson());
}

std::string GetLargestRulesJson() {
  return Envelope(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
}

// The rules here go to arp.module, apart from the largest set under fw.module.
std::vector<std::string> MixedRequests() {
  const std::string small = RuleSetJson(MakeSampleRuleSet(2, 4, 2), 2);
  return {
      kGetSvcPidJson,
      Envelope(R"({"Method":"GetVersion"})"),
      Envelope(R"({"Method":"IsRunning"})"),
      Envelope(R"({"Method":"IsBwEnable"})"),
      Envelope(R"({"Method":"GetSuper"})"),
      RulesCall("SetFilterRulesEx", "arp.module", small),
      Envelope(R"({"Method":"GetFilterRulesEx","ModuleID":"arp.module"})"),
      Envelope(R"({"Method":"GetFilterCachedRules","ModuleID":"arp.module","RuleType":1})"),
      Envelope(R"({"Method":"NoSuchMethod"})"),
  };
}
