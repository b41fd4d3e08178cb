#include "rules/rule_stream_capture.h"

#include <algorithm>
#include <utility>

MemberKeys::MemberKeys(std::vector<std::string> names, std::vector<std::string> textNames)
    : names_(std::move(names)) {
  for (const std::string& name : names_) {
    lengths_.push_back(name.size());
    keepsText_.push_back(std::find(textNames.begin(), textNames.end(), name) != textNames.end());
  }
}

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
  problem.found = ClassOfJsonValue(found);
  problem.consequence = consequence;
  problem.message = message;
  problem.value = value;
}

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

void ProblemRecorder::PatternCapped(uint8_t size) {
  PendingProblem& problem = Add();
  problem.member = "Size";
  problem.found = JsonValueClass::kNumber;
  problem.consequence = ReadConsequence::kPatternCapped;
  problem.message = u"%u payload buffer(size:%u) is overflow\n";
  problem.value = size;
}
