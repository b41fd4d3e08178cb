// What the JSON writer of rules met on its way: each is logged by the
// service with its fixed message (level 35), and told to an optional sink,
// so that vykctl says the same from the values.
#pragma once

#include <cstdint>
#include <string>

enum class RuleWriteProblemKind : uint8_t {
  kPayloadSize,     // a payload's Size, `value`, above 16: its 16 bytes are written
  kLogPathCut,      // a log entry's path fills all its units: written cut, as `path`
  kRuleNotWritten,  // a rule could not be written (an exception on the way)
};

struct RuleWriteProblem {
  RuleWriteProblemKind kind;
  uint32_t value = 0;
  std::u16string path;
};

class RuleWriteSink {
 public:
  virtual void Problem(const RuleWriteProblem& problem) = 0;

 protected:
  ~RuleWriteSink() = default;
};

// The message that the service logs for `problem`, as UTF-8 text without
// its source line number and final line break.
std::string RuleWriteProblemText(const RuleWriteProblem& problem);
