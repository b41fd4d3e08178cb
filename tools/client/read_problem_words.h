// The words in which vykctl tells a problem that the service's rule reader
// reported (rules/rule_read_problem.h).
#pragma once

#include <string>

#include "rules/rule_read_problem.h"

namespace toolkit {

// For instance "missing or null; the service skips this entry".
std::string ReadProblemWords(const ReadProblem& problem);

}  // namespace toolkit
