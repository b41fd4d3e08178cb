// The rule members of a file: {"Version":2,"Rules":[...]} on their own, or
// the "Call" object of a whole request or answer that carries them.
#pragma once

#include <string>

#include "json/json.h"
#include "tools/client/toolkit_report.h"

namespace toolkit {

// The most rules that the offline commands read from one file.
constexpr size_t kMaxRulesRead = 100000;

// Parses `text` into `document` and returns the object that holds "Version"
// and "Rules"; null, with the reason added to `problems`, when there is none
// or when it holds more than kMaxRulesRead rules.
const rapidjson::Value* ParseRuleSetJson(const std::string& text, rapidjson::Document* document,
                                         ProblemList* problems);

}  // namespace toolkit
