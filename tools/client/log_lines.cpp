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

// The count that the log output writes in place of alike failure lines.
constexpr char kFoldedLines[] = " more lines like \"";

// The number of lines that a count line stands for; 0 for any other line.
uint64_t FoldedLines(const std::string& line) {
  const size_t folded = line.find(kFoldedLines);
  const size_t number = folded == std::string::npos ? folded : line.rfind("] ", folded);
  if (number == std::string::npos) return 0;
  uint64_t lines = 0;
  for (size_t i = number + 2; i < folded; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    lines = lines * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  return lines;
}

bool IsBoundary(const std::string& line) {
  return Contains(line, kDispatchLine) || Contains(line, std::string("] ") + kHostStartLine) ||
         FoldedLines(line) != 0;
}

// The words before the module's bracket: time, thread, request id, level.
std::string Prefix(const std::string& line) {
  const size_t open = line.find(" [");
  return " " + line.substr(0, open == std::string::npos ? 0 : open) + " ";
}

bool CarriesRequest(const std::string& line, const std::string& requestId) {
  return Contains(Prefix(line), " " + requestId + " ");
}

bool CarriesAnyRequest(const std::string& line) { return Contains(Prefix(line), " {"); }

std::string Join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += lines[i] + "\n";
  return text;
}

std::string LastLines(const std::vector<std::string>& lines, size_t lastLines) {
  const size_t from = lastLines != 0 && lines.size() > lastLines ? lines.size() - lastLines : 0;
  return Join(lines, from, lines.size());
}

// A log without request tags: the lines back from the request's error line.
std::vector<std::string> UntaggedRequestLines(const std::vector<std::string>& lines,
                                              const std::string& requestId) {
  const std::string marker = kDispatchLine + requestId + " ";
  for (size_t i = lines.size(); i-- > 0;) {
    if (!Contains(lines[i], marker)) continue;
    size_t from = i;
    while (from > 0 && !IsBoundary(lines[from - 1])) --from;
    return std::vector<std::string>(lines.begin() + from, lines.begin() + i + 1);
  }
  return {};
}

}  // namespace

LogSelection SelectLogLines(const std::string& log, const std::string& requestId,
                            size_t lastLines) {
  const std::vector<std::string> lines = SplitLines(log);
  LogSelection selection;
  if (requestId.empty()) {
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (Contains(lines[i], std::string("] ") + kHostStartLine)) from = i;
    }
    selection.found = true;
    selection.lines =
        LastLines(std::vector<std::string>(lines.begin() + from, lines.end()), lastLines);
    return selection;
  }
  std::vector<std::string> chosen;
  for (const std::string& line : lines) {
    selection.tagged = selection.tagged || CarriesAnyRequest(line);
    selection.foldedLines += FoldedLines(line);
    if (CarriesRequest(line, requestId)) chosen.push_back(line);
  }
  if (!selection.tagged) chosen = UntaggedRequestLines(lines, requestId);
  selection.found = !chosen.empty();
  selection.lines = LastLines(chosen, lastLines);
  return selection;
}

std::string TaggedLines(const std::string& text, const std::string& requestId) {
  std::string shown;
  for (const std::string& line : SplitLines(text)) {
    if (requestId.empty() || CarriesRequest(line, requestId)) shown += line + "\n";
  }
  return shown;
}

}  // namespace toolkit
