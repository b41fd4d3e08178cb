// The warnings of set-rules and adjust-rules before they send: what the
// service would take without a word but nobody could read back.
#pragma once

#include <string>

#include "tools/clientlib/cli_commands.h"

namespace toolkit {

// One line per warning, "warning: ..."; empty when there is nothing to say.
std::string RulesFileWarnings(const client::ParsedCommandLine& parsed);

}  // namespace toolkit
