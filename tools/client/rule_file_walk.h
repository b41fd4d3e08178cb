// Walks the JSON of a rule set member by member the way the service's reader
// takes it, and names every member that the reader would fail on, cut or
// store differently from what the file says.
#pragma once

#include "json/json.h"
#include "tools/client/toolkit_report.h"

namespace toolkit {

// `call` holds "Version" and "Rules" (the members of a "Call" object).
ProblemList WalkRuleSetJson(const rapidjson::Value& call);

}  // namespace toolkit
