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
  bool parsed = false;          // a JSON object to read a rule set from (problems say why not)
  bool readable = false;        // JSON with the members of a rule set
  bool versionRefused = false;  // validation refuses the whole set
  ProblemList problems;         // what the reader reported; cut domains; normalised ports
  std::vector<DroppedRule> dropped;
  // Rules that pass validation but fail it as the packed set is read back.
  std::vector<DroppedRule> readBackFailures;
  size_t ruleCount = 0;
  uint32_t packedSize = 0;      // of every rule read, as the service sizes its buffer
  uint32_t keptPackedSize = 0;  // of the rules that reach the driver
  bool exceedsReadBack = false;
  size_t otherModuleRules = 0;  // with --module: rules of another MID
  bool moduleGiven = false;
  size_t moduleReaching = 0;  // with --module: rules of its MID that reach the driver
  bool meantRules = false;    // a "Rules" member of the file holds rules

  // The file holds rules, but the module would hold none of them.
  bool LeavesModuleEmpty() const;

  // Every rule reaches the driver as the file writes it.
  bool Clean() const;
  size_t ReachingDriver() const;
};

// What the service and a driver that checks the packed set as the service
// reads it back (the simulated driver does) make of the file.
enum class RuleFileOutcome {
  kTakenUnchanged,    // OK
  kTakenNoRule,       // taken, but the module is left without rules
  kTakenChanged,      // taken, but rules dropped, values cut or rewritten
  kTakenNotReadBack,  // taken, but larger than the buffer that reads it back
  kRefused,           // the service or the driver refuses the whole set
};

RuleFileOutcome OutcomeOf(const RuleFileReport& report);

// A packed set counts its rules in 8 bits: more than this do not read back.
constexpr size_t kMaxPackedRules = 255;

// `text` is a rule file ({"Version":2,"Rules":[...]}) or a whole request
// whose "Call" holds the rules. With a module number, rules of another MID
// are reported too, since the service answers only a module's own rules.
RuleFileReport CheckRuleFile(const std::string& text, std::optional<int32_t> moduleNumber);

std::string FormatRuleFileReport(const RuleFileReport& report);

}  // namespace toolkit
