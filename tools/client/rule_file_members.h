// What a rule file says that the service passes over without a word: a
// member given twice in one object (the service's reader takes the first),
// members that no reader of the service looks for, and two rules of one
// module with one ID.
#pragma once

#include "json/json.h"
#include "rules/filter_rule.h"
#include "tools/client/toolkit_report.h"

namespace toolkit {

// Every object of `document` that names a member more than once. Pointers
// are those of the document, but inside `call` (the object that holds
// "Version" and "Rules") they are relative to it, as the reader's are.
void CheckDuplicateMembers(const rapidjson::Value& document, const rapidjson::Value& call,
                           ProblemList* problems);

// Members of the call, of its rules and of their list entries that the
// service does not read, with the known name they most likely misspell.
void CheckUnknownMembers(const rapidjson::Value& call, ProblemList* problems);

// Rules of one MID that share an ID, each named after the first one.
void CheckDuplicateIds(const FilterRuleSet& set, ProblemList* problems);

}  // namespace toolkit
