// The commands that vykctl works out itself: validate, decode, pack and
// preflight on their own, and diff once it has the service's answer.
#pragma once

#include <string>

#include "tools/client/vykctl_run.h"

namespace toolkit {

CommandOutput RunOfflineCommand(const client::ParsedCommandLine& parsed, const ClientIo& io,
                                OsFacts& facts);

// `file`: the rule file's text; `answerJson`: the JSON of the service's
// GetFilterRulesEx answer (after the process id).
CommandOutput DiffAgainstAnswer(const std::string& file, const std::string& answerJson,
                                int32_t moduleNumber, const client::ParsedCommandLine& parsed);

// --json: the verdict as one JSON object on stdout (verdict_json.h).
bool WantsJson(const client::ParsedCommandLine& parsed);

// With --json, a command that had nothing to work on also answers with a
// JSON object on stdout (its message stays on stderr).
CommandOutput AsJson(const client::ParsedCommandLine& parsed, CommandOutput output);

}  // namespace toolkit
