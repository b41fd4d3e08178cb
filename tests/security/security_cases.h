// Requests that put marked content where the service's checks fail, so that
// a scan of the log at the default threshold shows whether any of it got
// past trace level. Shared by the native and the Windows test.
#pragma once

#include <string>
#include <vector>

namespace security {

// Marks every piece of request content below; no fixed message holds it.
constexpr char kCanary[] = "CANARY7f3a";
// A super server address that the client sets and reads back.
constexpr char kSecretAddress[] = "3735928559";

struct MarkedRequest {
  const char* name;
  std::string message;  // the whole pipe message, request id included
};

inline std::vector<MarkedRequest> MarkedRequests() {
  // The request id is logged with errors, to tie them to the trace lines;
  // it is the client's label for the request, not its content.
  const std::string id = "{marked-request-0000000000000000000000}";
  const std::string canary = kCanary;
  auto request = [&id](const std::string& json) { return id.substr(0, 38) + json + '\0'; };
  auto envelope = [](const std::string& call) {
    return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)" + call + "}}}";
  };
  return {
      {"not terminated", id.substr(0, 38) + R"({"password":")" + canary + R"("})"},
      {"too short", canary + '\0'},
      {"not JSON", request("{" + canary)},
      {"wrong envelope", request(R"({"root":{"Other":")" + canary + R"("}})")},
      {"Method not a string", request(envelope(R"({"Method":1,"k":")" + canary + R"("})"))},
      {"unknown method", request(envelope(R"({"Method":")" + canary + R"("})"))},
      {"refused member", request(envelope(R"({"Method":"SetDebugLevel","Level":")" + canary +
                                          R"("})"))},
      {"bad rules", request(envelope(R"({"Method":"SetFilterRulesEx","ModuleID":")" + canary +
                                     R"(","Version":"x","Rules":")" + canary + R"("})"))},
      {"unknown module", request(envelope(R"({"Method":"GetFilterCachedRules","ModuleID":")" +
                                          canary + R"(","RuleType":1})"))},
      {"secret set", request(envelope(std::string(R"({"Method":"SetSuper","uSuperIP":)") +
                                      kSecretAddress +
                                      R"(,"uPort":1,"uSuperIP1":2,"uPort1":3,"uSuperIP2":4,)"
                                      R"("uPort2":5,"bSuperLan":0})"))},
  };
}

// The request whose answer carries the secret address back.
inline std::string SecretReadBack() {
  return std::string(38, 'G') +
         R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSuper"}}}})" + '\0';
}

// True when a logged line gives away marked content.
inline bool GivesAway(const std::string& line) {
  return line.find(kCanary) != std::string::npos ||
         line.find(kSecretAddress) != std::string::npos;
}

}  // namespace security
