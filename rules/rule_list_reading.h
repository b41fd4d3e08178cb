// The six lists of a rule as the streaming reader reads them: the rows of
// the descriptor table (rule_lists.h) in a form that can be picked by the
// list's index while the parser runs.
#pragma once

#include <cstddef>

#include "rules/filter_rule.h"
#include "rules/rule_lists.h"
#include "rules/rule_stream_capture.h"

struct ListReading {
  const char* key;
  const char16_t* readError;  // logged when the member is no array
  const MemberKeys& (*keys)();
  // Reads one element into the rule, appending a kept entry; false when a
  // member failed (whether the entry was kept or not).
  bool (*read)(const MemberCapture& members, FilterRule* rule, RuleReadContext* context);
  size_t (*size)(const FilterRule& rule);
  // Drops the entries from `size` on, freeing their room when none is left.
  void (*truncate)(FilterRule* rule, size_t size);
  void (*reserve)(FilterRule* rule, size_t count);
};

const ListReading& RuleListReading(size_t index);

// The names of a rule object: the eleven scalar members (slots 0 to 10) in
// reading order, then the lists (from slot 11) in the table's order.
constexpr size_t kFirstListSlot = 11;
const MemberKeys& RuleMemberKeys();
