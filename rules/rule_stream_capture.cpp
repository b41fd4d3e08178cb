/*
 * Holds the lookup of member names by slot and the recording of problems met while reading.
 * MemberKeys prepares per-slot tables once, in the order the names were given, so that a name can
 * be matched to its slot number. ProblemRecorder appends each problem to a list together with the
 * current list and element, and does not log or report it here. Problems without a message are
 * recorded only while collecting; those that carry one are recorded regardless.
 */
#include "rules/rule_stream_capture.h"

#include <algorithm>
#include <utility>

MemberKeys::MemberKeys(std::vector<std::string> names, std::vector<std::string> textNames)
    : MemberKeys(std::move(names), std::move(textNames), {}, 0) {}

// `count_` is taken from `names_` because the parameter has been moved from by then, so `names_`
// must stay declared before `count_`. Names beyond kMaxSlots get no slot and are never found.
MemberKeys::MemberKeys(std::vector<std::string> names, std::vector<std::string> textNames,
                       std::vector<Place> places, size_t entryBytes)
    : names_(std::move(names)),
      count_(std::min(names_.size(), kMaxSlots)),
      entryBytes_(entryBytes) {
  for (size_t slot = 0; slot < count_; ++slot) {
    // This points into the string held by `names_`, so `names_` must not change afterwards.
    texts_[slot] = names_[slot].c_str();
    lengths_[slot] = names_[slot].size();
    // True when the name has no character that JSON requires to be escaped. The cast keeps UTF-8
    // bytes from 0x80 up from counting as control characters where char is signed.
    plain_[slot] = std::none_of(names_[slot].begin(), names_[slot].end(), [](char c) {
      return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    keepsText_[slot] =
        std::find(textNames.begin(), textNames.end(), names_[slot]) != textNames.end();
    if (slot < places.size()) places_[slot] = places[slot];
  }
}

// Tries the slots in ascending order, so of two equal names the lower slot wins.
size_t MemberKeys::Scan(const char* name, size_t length) const {
  for (size_t slot = 0; slot < count_; ++slot) {
    if (Matches(slot, name, length)) return slot;
  }
  return kNoSlot;
}

// The returned reference points into the vector and holds only until the next Add, which may move
// the elements.
PendingProblem& ProblemRecorder::Add() {
  problems_->emplace_back();
  PendingProblem& problem = problems_->back();
  problem.list = list_;
  problem.element = element_;
  return problem;
}

void ProblemRecorder::Failed(const char* member, JsonTest test, const rapidjson::Value* found,
                             ReadConsequence consequence, const char16_t* message, uint64_t value) {
  PendingProblem& problem = Add();
  problem.member = member;
  problem.test = test;
  // The class is worked out at once, so the record keeps no pointer to the JSON value.
  problem.found = ClassOfJsonValue(found);
  problem.consequence = consequence;
  problem.message = message;
  problem.value = value;
}

// Tests neither the width nor whether problems are collected; the caller must have done so. The
// kept value is not stored, as it follows from the other two: 300 in 8 bits leaves 44.
void ProblemRecorder::CutToField(const char* member, uint64_t value, uint8_t bits) {
  PendingProblem& problem = Add();
  problem.member = member;
  problem.test = bits > 32 ? JsonTest::kU64 : JsonTest::kU32;
  problem.found = JsonValueClass::kNumber;
  problem.consequence = ReadConsequence::kLowBitsKept;
  problem.value = value;
  problem.bits = bits;
}

void ProblemRecorder::CheckFitsSigned(const char* member, int64_t value, uint8_t bits) {
  // For 16 bits the limit is 32768, so -32768 to 32767 pass and 40000 is recorded.
  const int64_t limit = int64_t{1} << (bits - 1);
  if (!collecting_ || (value >= -limit && value < limit)) return;
  PendingProblem& problem = Add();
  problem.member = member;
  problem.test = JsonTest::kI32;
  problem.found = JsonValueClass::kNumber;
  problem.consequence = ReadConsequence::kLowBitsKept;
  problem.value = static_cast<uint64_t>(value);
  problem.bits = bits;
}

void ProblemRecorder::NoAddress(const char* member, const char* text) {
  if (!collecting_) return;
  PendingProblem& problem = Add();
  problem.member = member;
  problem.test = JsonTest::kString;
  problem.found = JsonValueClass::kString;
  problem.consequence = ReadConsequence::kNoAddress;
  // Here `value` is the offset of the text in the shared buffer, not a number from the JSON. An
  // offset stays valid when the buffer grows, where a pointer would not: after "1.2.3" and its
  // terminator the next text starts at 6.
  problem.value = texts_->size();
  texts_->append(text);
  texts_->push_back('\0');
}

void ProblemRecorder::PathCut(uint64_t length) {
  if (!collecting_) return;
  PendingProblem& problem = Add();
  problem.member = "path";
  problem.test = JsonTest::kString;
  problem.found = JsonValueClass::kString;
  problem.consequence = ReadConsequence::kPathCut;
  problem.value = length;
}

// Recorded even when nothing is being collected, because this problem has a message to log.
void ProblemRecorder::PatternCapped(uint8_t size) {
  PendingProblem& problem = Add();
  problem.member = "Size";
  problem.found = JsonValueClass::kNumber;
  problem.consequence = ReadConsequence::kPatternCapped;
  problem.message = u"%u payload buffer(size:%u) is overflow\n";
  problem.value = size;
}
