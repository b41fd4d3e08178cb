// vykctl diff: a rule file against the rules that the service reports for
// a module, rule by rule (matched by ID, then by content).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/client/toolkit_report.h"

namespace toolkit {

struct RuleDifference {
  enum class Kind { kMissing, kExtra, kChanged };
  Kind kind;
  uint32_t id;                      // the file's rule ID (the service's for kExtra)
  size_t fileIndex;                 // in the file's "Rules" (not for kExtra)
  size_t serviceIndex;              // in the answer's "Rules" (not for kMissing)
  std::vector<std::string> fields;  // for kChanged: "/Ports/0/remotePortHigh: 443 -> 444"
};

struct DiffReport {
  bool compared = false;
  ProblemList problems;  // why there was nothing to compare
  size_t fileRules = 0;  // that the service would keep for the module
  size_t serviceRules = 0;
  size_t droppedRules = 0;      // of the file, by the service's checks
  size_t otherModuleRules = 0;  // of the file, with another module's MID
  std::vector<RuleDifference> differences;
};

// What the file's rules are compared as. kAsStored: exactly as the service
// would report them after setting them (what a read-back must show).
// kAsWritten: the same, but with the domain names that the file writes, so
// that a name the service stores otherwise (cut at a NUL or at 127 bytes,
// U+FFFD for what is no UTF-8) shows as a difference.
enum class DiffBasis { kAsWritten, kAsStored };

// `fileText`: the rule file; `answerJson`: the JSON of a GetFilterRulesEx
// answer (after the process id). The file's rules are taken as the service
// would store them: read, validated (ports normalised, failing rules left
// out), packed and read back, and only those whose MID is `moduleNumber`.
DiffReport DiffRuleFile(const std::string& fileText, const std::string& answerJson,
                        int32_t moduleNumber, DiffBasis basis = DiffBasis::kAsWritten);

// The file holds rules, but none that the service would keep for the module.
bool AllLeftOut(const DiffReport& report);

std::string FormatDiffReport(const DiffReport& report);

}  // namespace toolkit
