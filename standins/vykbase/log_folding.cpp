#include "standins/vykbase/log_folding.h"

#include <algorithm>

namespace {

constexpr size_t kIdSize = 38;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"

bool IsWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string FoldKey(const std::string& text) {
  std::string key;
  key.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{' && i + kIdSize <= text.size() && text[i + kIdSize - 1] == '}') {
      key += "{}";
      i += kIdSize;
      continue;
    }
    if (!IsWordByte(text[i])) {
      key += text[i++];
      continue;
    }
    size_t end = i;
    bool digits = false;
    while (end < text.size() && IsWordByte(text[end])) {
      digits = digits || (text[end] >= '0' && text[end] <= '9');
      ++end;
    }
    key += digits ? std::string("#") : text.substr(i, end - i);
    i = end;
  }
  return key;
}

std::string FoldedCountText(const FoldedCount& count) {
  if (count.lowerLevel) {
    return std::to_string(count.lines) + " lines of level " + std::to_string(count.level) +
           " and below (" + std::to_string(count.bytes) +
           " bytes) beyond the log's allowance for them were not written, from " + count.firstTime +
           " to " + count.lastTime;
  }
  return std::to_string(count.lines) + " more lines like \"" + count.lastText +
         "\" (other request ids or numbers) were not written, from " + count.firstTime + " to " +
         count.lastTime;
}

void LogLineFolding::Refill(Text* text, uint64_t nowMs) {
  const uint64_t earned = (nowMs - text->refilledMs) / kRefillMs;
  if (earned == 0) return;
  text->refilledMs += earned * kRefillMs;
  text->tokens = static_cast<uint32_t>(std::min<uint64_t>(kWholeLines, text->tokens + earned));
  if (text->tokens == kWholeLines) text->refilledMs = nowMs;
}

void LogLineFolding::TakeCount(Text* text, std::vector<FoldedCount>* due) {
  if (text->folded.lines == 0) return;
  text->folded.level = text->level;
  due->push_back(std::move(text->folded));
  text->folded = FoldedCount();
}

LogLineFolding::Text* LogLineFolding::Find(int32_t level, const std::string& key, uint64_t nowMs,
                                           std::vector<FoldedCount>* due) {
  for (Text& text : texts_) {
    if (text.level == level && text.key == key) return &text;
  }
  if (texts_.size() == kTexts) {
    // The least recently used text gives way, one without a count first.
    auto oldest = std::min_element(texts_.begin(), texts_.end(), [](const Text& a, const Text& b) {
      if ((a.folded.lines == 0) != (b.folded.lines == 0)) return a.folded.lines == 0;
      return a.usedMs < b.usedMs;
    });
    TakeCount(&*oldest, due);
    texts_.erase(oldest);
  }
  Text text;
  text.level = level;
  text.key = key;
  text.refilledMs = nowMs;
  texts_.push_back(std::move(text));
  return &texts_.back();
}

bool LogLineFolding::Admit(int32_t level, const std::string& text, uint64_t nowMs,
                           const std::string& time, std::vector<FoldedCount>* due) {
  for (Text& followed : texts_) {
    if (followed.folded.lines != 0 && nowMs - followed.firstFoldedMs >= kCountEveryMs)
      TakeCount(&followed, due);
  }
  if (lowerFolded_.lines != 0 && nowMs - lowerFirstFoldedMs_ >= kCountEveryMs) {
    due->push_back(std::move(lowerFolded_));
    lowerFolded_ = FoldedCount();
  }
  // A line's time, thread and module come to about 64 bytes besides its text.
  if (level < kFoldFromLevel) return AdmitLowerLevel(level, text.size() + 64, nowMs, time);
  Text* followed = Find(level, FoldKey(text), nowMs, due);
  followed->usedMs = nowMs;
  Refill(followed, nowMs);
  if (followed->tokens > 0) {
    --followed->tokens;
    return true;
  }
  FoldedCount& folded = followed->folded;
  if (folded.lines++ == 0) {
    folded.firstTime = time;
    followed->firstFoldedMs = nowMs;
  }
  folded.lastTime = time;
  folded.lastText = text;
  return false;
}

std::vector<FoldedCount> LogLineFolding::TakeAll() {
  std::vector<FoldedCount> due;
  for (Text& text : texts_) TakeCount(&text, &due);
  if (lowerFolded_.lines != 0) {
    due.push_back(std::move(lowerFolded_));
    lowerFolded_ = FoldedCount();
  }
  return due;
}

void LogLineFolding::SetLowerLevelAllowance(uint64_t burstBytes, uint64_t bytesPerDay) {
  lowerBurst_ = burstBytes;
  lowerPerDay_ = bytesPerDay;
  lowerTokens_ = static_cast<double>(burstBytes);
  lowerStarted_ = false;
}

void LogLineFolding::SetLowerLevelAllowanceFor(uint64_t capacityBytes) {
  SetLowerLevelAllowance(std::max<uint64_t>(capacityBytes / 16, 1), capacityBytes / 2);
}

bool LogLineFolding::AdmitLowerLevel(int32_t level, size_t bytes, uint64_t nowMs,
                                     const std::string& time) {
  if (lowerBurst_ == 0) return true;
  if (!lowerStarted_) {
    lowerStarted_ = true;
    lowerRefilledMs_ = nowMs;
  }
  constexpr double kDayMs = 86400000.0;
  lowerTokens_ = std::min(static_cast<double>(lowerBurst_),
                          lowerTokens_ + static_cast<double>(nowMs - lowerRefilledMs_) *
                                             static_cast<double>(lowerPerDay_) / kDayMs);
  lowerRefilledMs_ = nowMs;
  if (static_cast<double>(bytes) <= lowerTokens_) {
    lowerTokens_ -= static_cast<double>(bytes);
    return true;
  }
  if (lowerFolded_.lines++ == 0) {
    lowerFolded_.firstTime = time;
    lowerFirstFoldedMs_ = nowMs;
  }
  lowerFolded_.lowerLevel = true;
  lowerFolded_.level = std::max(lowerFolded_.level, level);
  lowerFolded_.bytes += bytes;
  lowerFolded_.lastTime = time;
  return false;
}
