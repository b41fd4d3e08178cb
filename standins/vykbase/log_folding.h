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
// kFoldFromLevel are never folded: they are bounded by bytes instead, all
// of them together, where an allowance is set (SetLowerLevelAllowance): a
// burst of so many bytes at once, refilled at a steady rate; the lines
// beyond it are counted, one count line (LowerLevelCountText) of their level
// due as for folded lines. A flood of trace lines thus cannot roll the
// failure lines before it out of the rotated log either. Portable, no input
// or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FoldedCount {
  int32_t level = 0;
  bool lowerLevel = false;  // lines below the folded levels, beyond their allowance
  uint64_t lines = 0;       // lines not written
  uint64_t bytes = 0;       // of lines below the folded levels: their bytes
  std::string firstTime;    // timestamps of the first and last of them
  std::string lastTime;
  std::string lastText;  // the text of the last of them
};

// "N more lines like "TEXT" (other request ids or numbers) were not
// written, from FIRST to LAST"; for lines below the folded levels, "N lines
// of level L and below (B bytes) beyond the log's allowance for them were
// not written, from FIRST to LAST".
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

  // Lines below kFoldFromLevel may take `burstBytes` at once and
  // `bytesPerDay` a day after that (0, 0: unbounded, as by default).
  void SetLowerLevelAllowance(uint64_t burstBytes, uint64_t bytesPerDay);
  // The allowance of a log that rotates through `capacityBytes`: half of it
  // a day, a sixteenth at once, so that failure lines stay in it at least a
  // day however many lines below their level come.
  void SetLowerLevelAllowanceFor(uint64_t capacityBytes);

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

  bool AdmitLowerLevel(int32_t level, size_t bytes, uint64_t nowMs, const std::string& time);

  std::vector<Text> texts_;
  uint64_t lowerBurst_ = 0;  // 0: no allowance, every line written
  uint64_t lowerPerDay_ = 0;
  double lowerTokens_ = 0;
  uint64_t lowerRefilledMs_ = 0;
  bool lowerStarted_ = false;
  uint64_t lowerFirstFoldedMs_ = 0;
  FoldedCount lowerFolded_;
};
