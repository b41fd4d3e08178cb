// The samples of the README: fenced blocks marked "console", in which each
// line "$ vykctl ARGUMENTS" is followed by what vykctl prints for it.
#pragma once

#include <string>
#include <vector>

namespace readme_samples {

struct Sample {
  int line;               // of the command in the README
  std::string arguments;  // after "vykctl "
  std::string expected;   // the lines after it, each ending with a line feed
};

std::vector<Sample> ExtractSamples(const std::string& markdown);

// What varies from run to run written as the README writes it (and line
// ends as line feeds): process ids
// as 4242, request ids as kShownRequestId, and `logPath` as kShownLogPath.
std::string AsShown(std::string output, const std::string& logPath);

constexpr char kShownRequestId[] = "{5F3A0C2E-8B41-4D67-A9E2-1C7B3D905F18}";
constexpr char kShownLogPath[] = "Z:\\...\\build\\win32\\bin\\VykHost.log";

}  // namespace readme_samples
