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
  // vykctl log --follow: once the above is printed, the lines that this log
  // gains after its first `followFrom` bytes (of `followRequestId` alone
  // when it is not empty) are printed as they come, until Ctrl+C.
  std::string followPath{};
  std::string followRequestId{};
  uint64_t followFrom = 0;
};

// Sends one envelope and waits up to the time-out for the whole answer.
using Sender = std::function<client::Exchange(const std::string& json, uint32_t timeoutMs)>;

enum class HostStop { kStopped, kStillRunning, kNoStopEvent };

// What vykctl does outside itself.
struct ClientIo {
  client::FileReader read;
  std::function<bool(const std::string& path, const std::string& bytes, std::string* why)> write;
  Sender send;
  // Where the host of process `pid` writes the service's log, as it tells;
  // empty when it does not.
  std::function<std::string(uint32_t pid)> logPathOf;
  // Sets the stop event of the host of process `pid` and waits for its end.
  std::function<HostStop(uint32_t pid, uint32_t timeoutMs)> stopHost;
  // Whether process `pid` is the installed Windows service's.
  std::function<bool(uint32_t pid)> runsAsService;
  // The installed service's log (in ProgramData), whether it exists or not.
  std::function<std::string()> serviceLogPath;
  // Of the logs that a host would write by default (the installed
  // service's, the one beside vykctl.exe), the one written last; empty
  // when there is none.
  std::function<std::string()> newestKnownLog;
};

// Exit codes, the same for every command (each --help says what they mean
// for it, the README has the table).
constexpr int kExitSuccess = 0;             // done and checked, or the data asked for
constexpr int kExitRefusedOrDifferent = 1;  // not done as asked: refused, different, problems
constexpr int kExitNothingDone = 2;         // an input problem, nothing sent, or no answer
constexpr int kExitUsage = 3;
constexpr int kExitNotVerifiable = 4;  // sent and answered, but nothing can tell the effect

CommandOutput RunVykctl(const std::vector<std::string>& args, const ClientIo& io, OsFacts& facts);

}  // namespace toolkit
