/*
 * Cuts one stretch out of a log text. The text is split into lines, the ends of the stretch are
 * found by searching for marker texts, and the lines between them are joined again with "\n".
 * Nothing is kept between calls.
 */
#include "tools/client/log_lines.h"

#include <vector>

namespace toolkit {

namespace {

constexpr char kDispatchLine[] = "dispatch command ";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool Contains(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

// A line that closes the stretch before it: the end of another request or a start of the host.
bool IsBoundary(const std::string& line) {
  return Contains(line, kDispatchLine) || Contains(line, std::string("] ") + kHostStartLine);
}

std::string Join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += lines[i] + "\n";
  return text;
}

}  // namespace

LogSelection SelectLogLines(const std::string& log, const std::string& requestId) {
  const std::vector<std::string> lines = SplitLines(log);
  LogSelection selection;
  if (requestId.empty()) {
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (Contains(lines[i], std::string("] ") + kHostStartLine)) from = i;
    }
    selection.found = true;
    selection.lines = Join(lines, from, lines.size());
    return selection;
  }
  // The space after the id keeps request "12" from matching the line of "123".
  const std::string marker = kDispatchLine + requestId + " ";
  // Searched from the end, so the latest line wins when an id occurs more than once.
  for (size_t i = lines.size(); i-- > 0;) {
    if (!Contains(lines[i], marker)) continue;
    size_t from = i;
    while (from > 0 && !IsBoundary(lines[from - 1])) --from;
    selection.found = true;
    selection.lines = Join(lines, from, i + 1);
    break;
  }
  return selection;
}

}  // namespace toolkit
