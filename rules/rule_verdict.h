// What validation decided about one rule, and why: the check that refused it
// with the values that the check looked at. The service logs a refusal with
// the check's fixed message; vykctl prints the same message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class RuleCheck : uint8_t {
  kPassed,
  kMissingRule,     // no rule at all; refused without a message
  kAction,          // values[0]: the Action
  kDirection,       // values[0]: the Direction
  kEntryCount,      // `list` has values[0] entries, more than 128
  kIpLowZero,       // IP range `entry`
  kIpHighZero,      // IP range `entry`
  kIpLowAboveHigh,  // IP range `entry`: values[0] low, values[1] high
  kPortRange,       // port range `entry`: local low, local high, remote low, remote high
  kDomainLength,    // domain `entry`: values[0] UTF-16 code units, more than 128
};

struct RuleVerdict {
  RuleCheck check = RuleCheck::kPassed;
  size_t list = 0;   // kEntryCount: the list, by its row in kRuleLists (rule_lists.h)
  size_t entry = 0;  // the failing entry's index in its list
  uint32_t values[4] = {};

  bool Passed() const { return check == RuleCheck::kPassed; }
};

// The message that the service logs for a refused rule (level 35); none for
// a passed or missing rule.
void LogRuleVerdict(const RuleVerdict& verdict);

// The same message as UTF-8 text without its final line break; empty when
// the service logs none.
std::string RuleVerdictText(const RuleVerdict& verdict);
