/*
 * Turns markdown into pairs of command and expected output, and rewrites real output so that the
 * two can be compared as plain text.
 */
#include "tests/readme_samples/readme_samples.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace readme_samples {

std::vector<Sample> ExtractSamples(const std::string& markdown) {
  std::vector<Sample> samples;
  std::istringstream lines(markdown);
  bool inBlock = false;
  size_t blockIndent = 0;  // of the fence; the block's lines are indented as much
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank line gives npos, which min turns into the line's length, so substr stays in range.
    const size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::string fence = line.substr(indent);
    if (fence.rfind("```", 0) == 0) {
      // Any fence ends an open block. A block of another kind stays off at both its fences, since
      // neither is exactly "```console".
      inBlock = !inBlock && fence == "```console";
      blockIndent = indent;
      continue;
    }
    if (!inBlock) continue;
    // Removes at most the fence's indent: under a fence indented by 3, a line indented by 5 keeps
    // 2 spaces.
    const std::string text = line.substr(std::min(indent, blockIndent));
    if (text.rfind("$ vykctl ", 0) == 0) {
      samples.push_back({number, text.substr(9), ""});
    } else if (!samples.empty()) {
      samples.back().expected += text + "\n";
    }
  }
  return samples;
}

std::string AsShown(std::string output, const std::string& logPath) {
  // A Windows program's text output ends its lines with CR LF.
  output = std::regex_replace(output, std::regex("\r\n"), "\n");
  // An empty path would match at every position, so it is skipped.
  for (size_t at = output.find(logPath); !logPath.empty() && at != std::string::npos;
       at = output.find(logPath, at + 1)) {
    output.replace(at, logPath.size(), kShownLogPath);
  }
  output = std::regex_replace(output, std::regex("process id: [0-9]+"), "process id: 4242");
  output = std::regex_replace(
      output, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"),
      kShownRequestId);
  return output;
}

}  // namespace readme_samples
