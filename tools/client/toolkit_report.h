// What the offline commands of vykctl find: problems, each with the JSON
// pointer of the member it concerns (empty for the file as a whole).
#pragma once

#include <string>
#include <vector>

namespace toolkit {

struct Problem {
  std::string pointer;  // e.g. /Rules/0/Payloads/2/b3
  std::string text;
};

using ProblemList = std::vector<Problem>;

// One line per problem: "POINTER: TEXT" or just the text.
std::string FormatProblems(const ProblemList& problems, const std::string& indent);

}  // namespace toolkit
