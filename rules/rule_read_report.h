// The JSON rule reader's own record of where it stands, so that a problem
// can be named by its JSON pointer, and the one place where a problem is
// logged and handed to the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/rule_read_problem.h"

class RuleReadReport {
 public:
  explicit RuleReadReport(ReadProblemSink* sink) : sink_(sink) {}

  // Problems beyond those that the service logs are only worked out for a
  // sink.
  bool Collecting() const { return sink_ != nullptr; }

  void AtRule(size_t index) {
    rule_ = index;
    LeaveList();
  }
  void AtElement(const char* list, size_t index) {
    list_ = list;
    element_ = index;
  }
  // The rule's own members: no list, so no element either.
  void LeaveList() {
    list_ = nullptr;
    element_ = 0;
  }

  // Logs the problem's message, if it has one, and hands it to the sink.
  void Raise(const ReadProblem& problem);
  // A member that is absent, null or of another class than `test` asks:
  // `member` of `object` (null: the object itself).
  void Failed(const rapidjson::Value& object, const char* member, JsonTest test,
              ReadConsequence consequence, const char16_t* message, uint64_t value = 0);
  // The same for a reader that has seen the member's class itself.
  void Failed(JsonValueClass found, const char* member, JsonTest test, ReadConsequence consequence,
              const char16_t* message, uint64_t value = 0);
  // An unsigned number read into a field of `bits`, when it does not fit.
  // Without a sink this costs a test, not a call.
  void CheckFits(const char* member, uint64_t value, uint8_t bits) {
    if (sink_ != nullptr) ReportIfWider(member, value, bits);
  }
  // The same for a signed one.
  void CheckFitsSigned(const char* member, int64_t value, uint8_t bits) {
    if (sink_ != nullptr) ReportIfWiderSigned(member, value, bits);
  }

 private:
  void ReportIfWider(const char* member, uint64_t value, uint8_t bits);
  void ReportIfWiderSigned(const char* member, int64_t value, uint8_t bits);
  // Names the problem's place and hands it to the sink.
  void Hand(ReadProblem* problem) const;

  ReadProblemSink* sink_;
  size_t rule_ = kNoRuleIndex;
  const char* list_ = nullptr;
  size_t element_ = 0;
};
