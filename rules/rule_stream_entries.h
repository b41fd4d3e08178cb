// The list elements of a rule as the streaming reader reads them: from the
// first value of each member name of the element (an element that is no
// object has none), in the fixed reading order of its members, with the same
// tests, messages and consequences as every reading of rule JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/filter_rule.h"
#include "rules/rule_stream_capture.h"

// What reading one element needs besides its members: where its problems
// go and a conversion buffer shared by all the texts of a read.
struct ElementReading {
  ProblemRecorder* problems;
  std::vector<char16_t>* wide;
};

// One of the six lists of a rule, in reading order.
struct StreamList {
  const char* key;
  const char16_t* message;  // logged when the member is no array
  const MemberKeys& (*keys)();
  // Reads one element into the rule; false when a member failed (whether
  // the element was kept or not).
  bool (*read)(const MemberCapture& members, FilterRule* rule, const ElementReading& reading);
  size_t (*size)(const FilterRule& rule);
  // Drops the entries from `size` on, freeing their room when none is left.
  void (*truncate)(FilterRule* rule, size_t size);
  void (*reserve)(FilterRule* rule, size_t count);
};

constexpr size_t kStreamListCount = 6;
extern const StreamList kStreamLists[kStreamListCount];

// The names of a rule object: the eleven scalar members (slots 0 to 10) in
// reading order, then the six lists (slots 11 to 16) in reading order.
constexpr size_t kFirstListSlot = 11;
const MemberKeys& RuleMemberKeys();
