// Failure lines that come again and again are folded into a count, so that a
// flood of failing requests cannot roll the log files over the lines of the
// failures before it. Two failure lines are alike when their texts differ only
// in request ids ("{...}" of 38 characters) and in words holding digits
// (numbers, addresses, sizes): each request of a flood writes its own id.
//
// Each text of its own (level and the text with those parts masked) may write
// kWholeLines lines whole at once and one more every kRefillMs after that;
// the lines beyond are counted, not written. A count is due kCountEveryMs
// after the first line it counts, and at the end of the run: it becomes one
// line of its own (FoldedCountText) with the last counted text, so what was
// folded, how often and when stays on record. Lines of a level below
// kFoldFromLevel are never folded. Portable, no input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FoldedCount {
  int32_t level = 0;
  uint64_t lines = 0;     // lines not written
  std::string firstTime;  // timestamps of the first and last of them
  std::string lastTime;
  std::string lastText;  // the text of the last of them
};

// "N more lines like "TEXT" (other request ids or numbers) were not
// written, from FIRST to LAST".
std::string FoldedCountText(const FoldedCount& count);

// The text with request ids and words holding digits masked: what alike lines
// share.
std::string FoldKey(const std::string& text);

class LogLineFolding {
 public:
  static constexpr int32_t kFoldFromLevel = 35;
  static constexpr uint32_t kWholeLines = 200;
  static constexpr uint64_t kRefillMs = 15000;
  static constexpr uint64_t kCountEveryMs = 60000;
  // Texts followed at once; the one used least recently gives way (its count,
  // if any, is due then).
  static constexpr size_t kTexts = 64;

  // Whether the line of `level` and `text`, at `nowMs` (a steady clock) and
  // stamped `time`, is written whole; if not, it is counted. `due` gains the
  // counts to be written now, before the line.
  bool Admit(int32_t level, const std::string& text, uint64_t nowMs, const std::string& time,
             std::vector<FoldedCount>* due);

  // Every count not yet written, for the end of the run.
  std::vector<FoldedCount> TakeAll();

 private:
  struct Text {
    int32_t level = 0;
    std::string key;
    uint32_t tokens = kWholeLines;
    uint64_t refilledMs = 0;
    uint64_t usedMs = 0;
    uint64_t firstFoldedMs = 0;
    FoldedCount folded;
  };
  Text* Find(int32_t level, const std::string& key, uint64_t nowMs, std::vector<FoldedCount>* due);
  static void Refill(Text* text, uint64_t nowMs);
  static void TakeCount(Text* text, std::vector<FoldedCount>* due);

  std::vector<Text> texts_;
};
