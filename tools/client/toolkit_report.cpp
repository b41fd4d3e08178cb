/*
 * Turns a problem list into text, one indented line each in list order; an empty list gives an
 * empty string.
 */
#include "tools/client/toolkit_report.h"

namespace toolkit {

std::string FormatProblems(const ProblemList& problems, const std::string& indent) {
  std::string text;
  for (const Problem& problem : problems) {
    text += indent;
    if (!problem.pointer.empty()) text += problem.pointer + ": ";
    text += problem.text + "\n";
  }
  return text;
}

}  // namespace toolkit
