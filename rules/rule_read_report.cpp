/*
 * Completes each reading problem with its place in the document and passes it on. Problems that
 * may carry a message go through Failed and Raise, which logs first and then calls Hand if there
 * is a sink. Values too wide for their field have no message and go straight to Hand. The place
 * comes from AtRule, AtElement and LeaveList, so the reader must call these before it reports
 * anything from the new position.
 */
#include "rules/rule_read_report.h"

#include "log/logger.h"

JsonValueClass ClassOfJsonValue(const rapidjson::Value* value) {
  if (value == nullptr) return JsonValueClass::kAbsent;
  switch (value->GetType()) {
    case rapidjson::kNullType:
      return JsonValueClass::kNull;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
      return JsonValueClass::kBoolean;
    case rapidjson::kObjectType:
      return JsonValueClass::kObject;
    case rapidjson::kArrayType:
      return JsonValueClass::kArray;
    case rapidjson::kStringType:
      return JsonValueClass::kString;
    case rapidjson::kNumberType:
      return JsonValueClass::kNumber;
  }
  // Reached only for a type value outside the enumeration; the switch has no default.
  return JsonValueClass::kAbsent;
}

void RuleReadReport::Raise(const ReadProblem& problem) {
  // The second number is only named by the payload size message.
  if (problem.message != nullptr) {
    LOG_ERROR(problem.message, VYK_LINE, static_cast<uint32_t>(problem.value));
  }
  if (sink_ != nullptr) {
    // Hand writes the place into the problem, so the caller's constant one is copied, and only
    // when a sink will receive it.
    ReadProblem placed = problem;
    Hand(&placed);
  }
}

void RuleReadReport::Failed(const rapidjson::Value& object, const char* member, JsonTest test,
                            ReadConsequence consequence, const char16_t* message, uint64_t value) {
  // Without a sink the lookup is skipped and the class stays kAbsent; this loses nothing, since
  // the log line does not show the class.
  const rapidjson::Value* found = nullptr;
  if (sink_ != nullptr) {
    if (member == nullptr) {
      // A null member name means the element itself failed, for instance a number where an object
      // was expected.
      found = &object;
    } else if (object.IsObject()) {
      // FindMember may only be called on an object, hence the test before it; for another type the
      // member counts as absent.
      const auto it = object.FindMember(member);
      if (it != object.MemberEnd()) found = &it->value;
    }
  }
  Failed(ClassOfJsonValue(found), member, test, consequence, message, value);
}

void RuleReadReport::Failed(JsonValueClass found, const char* member, JsonTest test,
                            ReadConsequence consequence, const char16_t* message, uint64_t value) {
  ReadProblem problem;
  problem.member = member;
  problem.test = test;
  problem.found = found;
  problem.consequence = consequence;
  problem.message = message;
  problem.value = value;
  Raise(problem);
}

void RuleReadReport::ReportIfWider(const char* member, uint64_t value, uint8_t bits) {
  // The width is tested first because shifting a 64-bit value by 64 is undefined.
  if (bits >= 64 || value >> bits == 0) return;
  ReadProblem problem;
  problem.member = member;
  problem.found = JsonValueClass::kNumber;
  problem.consequence = ReadConsequence::kLowBitsKept;
  problem.value = value;
  // With 8 bits, 300 is reported with 44 kept.
  problem.kept = value & ((uint64_t{1} << bits) - 1);
  problem.bits = bits;
  problem.test = bits > 32 ? JsonTest::kU64 : JsonTest::kU32;
  Hand(&problem);
}

// `bits` must lie between 1 and 63 for the shifts to be defined. Eight bits accept -128 to 127;
// -200 is reported with its low byte, 56, as the kept value.
void RuleReadReport::ReportIfWiderSigned(const char* member, int64_t value, uint8_t bits) {
  const int64_t limit = int64_t{1} << (bits - 1);
  if (value >= -limit && value < limit) return;
  ReadProblem problem;
  problem.member = member;
  problem.test = JsonTest::kI32;
  problem.found = JsonValueClass::kNumber;
  problem.consequence = ReadConsequence::kLowBitsKept;
  problem.value = static_cast<uint64_t>(value);
  problem.kept = static_cast<uint64_t>(value) & ((uint64_t{1} << bits) - 1);
  problem.bits = bits;
  Hand(&problem);
}

// Needs a sink, which all callers test for beforehand. The pointer grows from the parts that
// apply: rule 0, list "IPs", element 1 and no member give "/Rules/0/IPs/1", and a member of the
// set itself gives just "/Version".
void RuleReadReport::Hand(ReadProblem* problem) const {
  problem->rule = rule_;
  problem->list = list_;
  problem->element = element_;
  std::string& pointer = problem->pointer;
  if (rule_ != kNoRuleIndex) pointer = "/Rules/" + std::to_string(rule_);
  if (list_ != nullptr) pointer += std::string("/") + list_ + "/" + std::to_string(element_);
  if (problem->member != nullptr) pointer += std::string("/") + problem->member;
  sink_->OnReadProblem(*problem);
}
