// The rules of a "Rules" value as the streaming reader read them from the
// parser's events, held until the set is taken: the problems met are kept in
// the order in which reading the members in their fixed order would meet
// them, so that taking the set logs them (and hands them to a sink) exactly
// as a reading of a document would, whatever the order of the members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/filter_rule.h"
#include "rules/rule_read_problem.h"

// A problem recorded for later, without its JSON pointer; the places are
// indices (the list as its index in the rule's list table, kNoList for the
// rule's own members).
struct PendingProblem {
  static constexpr uint8_t kNoList = 0xFF;

  const char* member = nullptr;
  const char16_t* message = nullptr;
  uint64_t value = 0;  // for kNoAddress: where its text begins in the texts
  uint32_t element = 0;
  uint8_t list = kNoList;
  JsonTest test = JsonTest::kU32;
  JsonValueClass found = JsonValueClass::kAbsent;
  ReadConsequence consequence = ReadConsequence::kEntrySkipped;
  uint8_t bits = 0;
};

struct StreamedRule {
  std::unique_ptr<FilterRule> rule;
  size_t problemsEnd = 0;  // its problems end here in StreamedRules::problems
  vyk::HResult result = vyk::kS_OK;
  bool exception = false;  // reading it raised an exception (result E_FAIL)
};

struct StreamedRules {
  // The class of the "Rules" value; absent when none was read.
  JsonValueClass rulesClass = JsonValueClass::kAbsent;
  std::vector<StreamedRule> rules;
  std::vector<PendingProblem> problems;
  std::string texts;         // the texts of kNoAddress problems, each NUL-terminated
  bool outOfMemory = false;  // a rule could not be made: the rules before it stay
  bool exception = false;    // keeping a rule raised an exception: the rules before it stay
};
