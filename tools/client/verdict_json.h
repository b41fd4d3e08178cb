// The client's own verdicts (validate, diff, decode, preflight) as one JSON
// object each, for scripts: vykctl COMMAND --json. Every object has
// "command", "verdict" (the word that the text's verdict line begins with,
// or one of the words below), "exitCode" and "problems" ([{"pointer",
// "text"}], the text's problem lines); the rest is the command's own.
#pragma once

#include <string>

#include "tools/client/packed_decode.h"
#include "tools/client/preflight.h"
#include "tools/client/rule_diff.h"
#include "tools/client/rule_file_check.h"

namespace toolkit {

// "verdict" as the text report's last line begins: OK, TAKEN, NOT AS
// WRITTEN, TAKEN, BUT NO RULE REACHES THE DRIVER, ..., REFUSED.
std::string ValidateJson(const RuleFileReport& report, int exitCode, bool compact);

// "verdict": SAME, DIFFERENT, ALL LEFT OUT or NOTHING COMPARED.
std::string DiffJson(const DiffReport& report, int exitCode, bool compact);

// "verdict": CLEAN, PROBLEMS or NOT A PACKED RULE SET; "rules" the JSON that
// the service would answer with.
std::string DecodeJson(const DecodeReport& report, int exitCode, bool compact);

// "verdict": ALLOWED or REFUSED (the install's prospects).
std::string PreflightJson(const GateReport& gate, const DriverLibraryReport& driver, int exitCode,
                          bool compact);

// A command that had nothing to work on: "verdict" NOTHING TO WORK ON and
// "error", the words of its message.
std::string ErrorJson(const std::string& command, const std::string& error, int exitCode,
                      bool compact);

}  // namespace toolkit
