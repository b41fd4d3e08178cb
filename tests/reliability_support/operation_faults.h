// The requests that reach each operation of the driver I/O object, for the
// tests that make the driver fail them in turn (natively and under Wine).
#pragma once

#include <string>
#include <vector>

namespace reliability {

// One valid rule of module fw.module (MID 1) with `ips` address ranges.
inline std::string OneRule(size_t ips) {
  std::string ranges;
  for (size_t i = 0; i < ips; ++i) {
    ranges += std::string(i ? "," : "") + R"({"ipv4AddrLow":"10.0.)" + std::to_string(i) +
              R"(.1","ipv4AddrHigh":"10.0.)" + std::to_string(i) + R"(.9"})";
  }
  return R"({"Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":0,"MID":1,"ID":7,)"
         R"("Priority":5,"PerSeconds":0,"CntInTime":0,"DnsPort":53,"Macs":[],"IPs":[)" +
         ranges +
         R"(],"Ports":[],"Payloads":[],"DomainsList":[{"Name":"example.org"}],"Logs":[]})";
}

// A "Call" of a rule-carrying method for fw.module; `extra` holds members
// that go before "Version", each followed by a comma.
inline std::string RulesCall(const std::string& method, const std::string& extra, size_t rules,
                             size_t ipsPerRule = 1) {
  std::string list;
  for (size_t i = 0; i < rules; ++i) list += (i ? "," : "") + OneRule(ipsPerRule);
  return R"({"Method":")" + method + R"(","ModuleID":"fw.module",)" + extra +
         R"("Version":2,"Rules":[)" + list + "]}";
}

struct OperationFault {
  const char* operation;  // the driver operation that fails
  std::string call;       // the request that reaches it
  bool textOnSuccess;     // whether the method answers with data when all is well
};

inline std::vector<OperationFault> OperationFaults() {
  return {
      {"Install", R"({"Method":"Install"})", false},
      {"UnInstall", R"({"Method":"UnInstall"})", false},
      {"Update", R"({"Method":"Update"})", false},
      {"QueryStatus", R"({"Method":"IsRunning"})", true},
      {"GetVersion", R"({"Method":"GetVersion"})", true},
      {"EnableBw", R"({"Method":"EnableBw","Enable":1})", false},
      {"QueryStatus", R"({"Method":"IsBwEnable"})", true},
      {"SetDebugLevel", R"({"Method":"SetDebugLevel","Level":4})", false},
      {"SetSuper",
       R"({"Method":"SetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,"uPort1":4,)"
       R"("uSuperIP2":5,"uPort2":6,"bSuperLan":1})",
       false},
      {"GetSuper", R"({"Method":"GetSuper"})", true},
      {"SetFilterRules", RulesCall("SetFilterRulesEx", "", 2), false},
      {"GetFilterRules", R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})", true},
      {"AdjustFilterRules", RulesCall("AdjustFilterRules", R"("Flags":1,"RuleType":3,)", 1),
       false},
      {"GetCachedFilterRules",
       R"({"Method":"GetFilterCachedRules","ModuleID":"fw.module","RuleType":3})", true},
  };
}

}  // namespace reliability
