// vykctl validate: what the service would make of a rule file, offline,
// from the verdicts of the service's own reader, validation and packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/client/toolkit_report.h"

namespace toolkit {

struct DroppedRule {
  size_t index;  // in "Rules"
  uint32_t id;
  std::string reason;  // the message that validation logs for it
};

struct RuleFileReport {
  bool readable = false;        // JSON with the members of a rule set
  bool versionRefused = false;  // validation refuses the whole set
  ProblemList problems;         // what the reader reported; cut domains; normalised ports
  std::vector<DroppedRule> dropped;
  size_t ruleCount = 0;
  uint32_t packedSize = 0;      // of every rule read, as the service sizes its buffer
  uint32_t keptPackedSize = 0;  // of the rules that reach the driver
  bool exceedsReadBack = false;

  // Every rule reaches the driver as the file writes it.
  bool Clean() const;
  size_t ReachingDriver() const;
};

// `text` is a rule file ({"Version":2,"Rules":[...]}) or a whole request
// whose "Call" holds the rules. With a module number, rules of another MID
// are reported too, since the service answers only a module's own rules.
RuleFileReport CheckRuleFile(const std::string& text, std::optional<int32_t> moduleNumber);

std::string FormatRuleFileReport(const RuleFileReport& report);

}  // namespace toolkit
