// vykctl decode: a packed rule set, as the driver holds it, turned into the
// JSON that the service answers with, through the service's own packed
// reader and JSON writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/client/toolkit_report.h"

namespace toolkit {

struct DecodeReport {
  bool decoded = false;  // the reader accepted the bytes at all
  uint32_t result = 0;   // the reader's HRESULT
  size_t announced = 0;  // rules that the first packed rule announces
  size_t complete = 0;   // of those, lying wholly inside the bytes
  size_t kept = 0;       // passed validation
  std::vector<uint32_t> ids;  // of the complete announced rules, in order
  size_t end = 0;             // where the announced rules end
  size_t unannounced = 0;     // whole rules after them
  ProblemList problems;  // what the reader and writer logged, and more
  std::string json;      // one module's members, or an array of them
};

// With a module number, the members "ModuleID", "Version" and "Rules" of
// that module as GetFilterRulesEx writes them; without, an array of them,
// one per module number that the rules carry.
DecodeReport DecodePackedRules(const std::vector<uint8_t>& bytes,
                               std::optional<int32_t> moduleNumber);

// The name of a module number in the module table; empty for none.
std::string ModuleName(int32_t number);

// A module name of the module table, or a module number; -1 for neither.
int32_t ModuleNumberOf(const std::string& text);

}  // namespace toolkit
