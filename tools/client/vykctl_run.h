// The whole of vykctl but its I/O: the command line, the request through a
// given sender, and the commands that the client works out itself, so that
// every path can be tried without a pipe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/os_facts.h"
#include "tools/clientlib/cli_commands.h"
#include "tools/clientlib/pipe_client.h"

namespace toolkit {

struct CommandOutput {
  std::string out;  // for stdout
  std::string err;  // for stderr
  int exitCode = 3;
};

// Sends one envelope and waits up to the time-out for the whole answer.
using Sender = std::function<client::Exchange(const std::string& json, uint32_t timeoutMs)>;

// Exit codes: for the commands of the service 0 answer with data, 1 process
// id only, 2 no answer, 3 usage; the client's own commands say theirs in
// their --help (0 all well, 1 problems found, 2 nothing to work on).
CommandOutput RunVykctl(const std::vector<std::string>& args, const client::FileReader& read,
                        const Sender& send, OsFacts& facts);

}  // namespace toolkit
