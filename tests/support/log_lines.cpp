/*
 * Reads log files into lines and decides whether a line is the one a test looks for. ReadLogFile
 * splits the file and ParseFileLine takes each line apart, while a LogMatch holds the kind, level
 * and text sought. CountLines applies Matches to lines from either source, so level and message
 * must already be filled in. LeadingDigits serves both places where a source line number must not
 * matter: SameMessage and MessagesWithoutLineNumbers.
 */
#include "tests/support/log_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace test_support {

namespace {

// The count of digits that `text` begins with.
size_t LeadingDigits(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  return digits;
}

// With "%u error\n" expected, "57 error\n" matches: two digits are skipped and the rest is
// compared with what follows "%u". At least one digit is required, so " error\n" does not match.
bool SameMessage(const std::string& logged, const std::string& expected) {
  if (expected.compare(0, 2, "%u") != 0) return logged == expected;
  const size_t digits = LeadingDigits(logged);
  return digits > 0 && logged.compare(digits, std::string::npos, expected, 2) == 0;
}

// "date time LEVEL [module] message": the level is the word before the
// first " [", the module what the brackets hold.
LogLine ParseFileLine(const std::string& text) {
  // A line of another form is kept: whole and message hold the full text from the start, and the
  // level stays -1 until " [" is found.
  LogLine line;
  line.whole = text;
  line.message = text;
  const size_t open = text.find(" [");
  if (open == std::string::npos) return line;
  const size_t start = text.rfind(' ', open - 1);
  // For "d t 35 [m] text" this reads the "35" between the last space before the bracket and the
  // bracket itself.
  line.level = std::atoi(text.substr(start == std::string::npos ? 0 : start + 1).c_str());
  const size_t close = text.find("] ", open);
  if (close == std::string::npos) return line;
  line.module = text.substr(open + 2, close - open - 2);
  line.message = text.substr(close + 2);
  return line;
}

}  // namespace

bool ReadLogFile(const std::filesystem::path& file, std::vector<LogLine>* lines) {
  // Cleared before the open, so a failed read leaves no lines of an earlier call.
  lines->clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  for (std::string text; std::getline(in, text);) {
    // The file is opened as binary, which leaves the carriage return of a CRLF line in place;
    // matches on the exact message need it gone.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines->push_back(ParseFileLine(text));
  }
  return true;
}

// A file that cannot be opened gives an empty list here, the same as an empty file; use the other
// overload to tell them apart.
std::vector<LogLine> ReadLogFile(const std::filesystem::path& file) {
  std::vector<LogLine> lines;
  ReadLogFile(file, &lines);
  return lines;
}

LogMatch LogMatch::Exactly(int32_t level, std::string message) {
  return LogMatch(Kind::kExactly, level, std::move(message));
}

LogMatch LogMatch::Containing(int32_t level, std::string text) {
  return LogMatch(Kind::kContaining, level, std::move(text));
}

LogMatch LogMatch::Containing(std::string text) {
  return LogMatch(Kind::kContaining, kAnyLevel, std::move(text));
}

LogMatch LogMatch::LineContaining(std::string text) {
  return LogMatch(Kind::kLineContaining, kAnyLevel, std::move(text));
}

bool LogMatch::Matches(const LogLine& line) const {
  // kAnyLevel is -2 because -1 is already the level of a file line that shows none.
  if (level_ != kAnyLevel && line.level != level_) return false;
  switch (kind_) {
    case Kind::kExactly:
      return SameMessage(line.message, text_);
    case Kind::kContaining:
      return line.message.find(text_) != std::string::npos;
    case Kind::kLineContaining:
      return line.whole.find(text_) != std::string::npos;
  }
  return false;
}

size_t CountLines(const std::vector<LogLine>& lines, const LogMatch& match) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const LogLine& line) { return match.Matches(line); }));
}

std::vector<std::string> MessagesWithoutLineNumbers(const std::vector<LogLine>& lines,
                                                    int32_t level) {
  std::vector<std::string> texts;
  for (const LogLine& line : lines) {
    if (line.level != level) continue;
    const std::string& text = line.message;
    const size_t digits = LeadingDigits(text);
    // Digits count as a line number only with a space behind them, so "57 error" becomes "#
    // error", while "57" and "57% done" stay as they are.
    const bool numbered = digits > 0 && digits < text.size() && text[digits] == ' ';
    texts.push_back(numbered ? "#" + text.substr(digits) : text);
  }
  return texts;
}

}  // namespace test_support
