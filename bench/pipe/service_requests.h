// The requests that the pipe benchmark sends to the service.
#pragma once

#include <string>
#include <vector>

constexpr char kGetSvcPidJson[] =
    R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSvcPID"}}}})";

// The command envelope around a "Call" object's text.
std::string Envelope(const std::string& call);

// "SetFilterRulesEx" of the largest rule set for "fw.module", and its
// "GetFilterRulesEx". Needs the base library's text converter loaded.
std::string SetLargestRulesJson();
std::string GetLargestRulesJson();

// A mix of answered requests of every kind, small rule sets included.
std::vector<std::string> MixedRequests();
