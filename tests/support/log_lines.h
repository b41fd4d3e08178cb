// The one way tests look at what was logged: lines with their level and
// message text, from a log file that the base library stand-in wrote
// ("date time LEVEL [module] message") or from the recording log output of
// the test binding of the base library (RecordedLines, fake_base_library.h),
// in the order written, matched by their exact message text or a part of it
// and by level, and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct LogLine {
  int32_t level = -1;   // -1 for a file line that shows none
  std::string module;   // empty for a recorded message
  std::string message;  // UTF-8; a recorded message keeps its line break
  std::string whole;    // the line as the file holds it; a recorded message
};

// The lines of a log file in order; false when it cannot be opened.
bool ReadLogFile(const std::filesystem::path& file, std::vector<LogLine>* lines);
std::vector<LogLine> ReadLogFile(const std::filesystem::path& file);

// What a test looks for in a line.
class LogMatch {
 public:
  // The message is exactly `message`. A leading "%u" stands for the source
  // line number that numbered statements write first.
  static LogMatch Exactly(int32_t level, std::string message);
  // The message holds `text`, at `level` or at any level.
  static LogMatch Containing(int32_t level, std::string text);
  static LogMatch Containing(std::string text);
  // The whole line holds `text`: in a file, date, level and module too.
  static LogMatch LineContaining(std::string text);

  bool Matches(const LogLine& line) const;

 private:
  enum class Kind { kExactly, kContaining, kLineContaining };
  static constexpr int32_t kAnyLevel = -2;
  LogMatch(Kind kind, int32_t level, std::string text)
      : kind_(kind), level_(level), text_(std::move(text)) {}

  Kind kind_;
  int32_t level_;
  std::string text_;
};

size_t CountLines(const std::vector<LogLine>& lines, const LogMatch& match);
inline bool HasLine(const std::vector<LogLine>& lines, const LogMatch& match) {
  return CountLines(lines, match) > 0;
}

// How often the exact `message` ("%u" as above) was logged at `level`.
inline size_t TimesLogged(const std::vector<LogLine>& lines, int32_t level,
                          const std::string& message) {
  return CountLines(lines, LogMatch::Exactly(level, message));
}
inline bool WasLogged(const std::vector<LogLine>& lines, int32_t level,
                      const std::string& message) {
  return TimesLogged(lines, level, message) > 0;
}

// The messages of `level`, a leading line number and its space written "#",
// so that "57 error\n" reads "# error\n".
std::vector<std::string> MessagesWithoutLineNumbers(const std::vector<LogLine>& lines,
                                                    int32_t level);

}  // namespace test_support
