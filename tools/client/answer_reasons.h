// What vykctl adds where the service's answer says little: for a bare
// process id the request id, where the log is and the likely cause, found by
// asking the service what it does report; for GetSuper the addresses dotted.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/client/vykctl_run.h"

namespace toolkit {

struct BareAnswer {
  std::string command;    // the subcommand that got it
  std::string module;     // its MODULE argument, if any
  std::string requestId;  // as sent
  uint32_t processId = 0;
  bool reportsData = false;  // the command answers with data when it works
  std::string logFile;       // --log-file, if given
  uint32_t timeoutMs = 5000;
  std::map<std::string, std::string> options;  // the command's own, as given
};

// The lines after a bare process id: request id, log path, likely cause.
std::string ReasonLines(const BareAnswer& bare, const ClientIo& io);

// Where the service's log is: --log-file, or what the host of `processId`
// tells; empty when neither says.
std::string ServiceLogPath(const std::string& logFile, uint32_t processId, const ClientIo& io);

// "uSuperIP 167772161 is 10.0.0.1" for each address of a GetSuper answer.
std::string SuperAddressLines(const std::string& answerJson);

// The number of a module name of the module table (not a bare number, which
// the service's reading methods do not take); -1 for anything else.
int32_t TableModuleNumber(const std::string& name);

// "X is no module name of the module table (...)".
std::string NotAModule(const std::string& name);

}  // namespace toolkit
