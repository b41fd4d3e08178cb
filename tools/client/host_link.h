// What vykctl learns from and does to a running VykHost.exe, by its process id.
#pragma once

#include <cstdint>
#include <string>

#include "tools/client/vykctl_run.h"

namespace toolkit {

// The log path that the host publishes (UTF-8); empty when it publishes none.
std::string HostLogPath(uint32_t processId);

// Sets the host's stop event and waits up to `timeoutMs` for the process to end.
HostStop StopRunningHost(uint32_t processId, uint32_t timeoutMs);

// Whether the service control manager runs the service VykNfDrvCtrl in
// process `processId`.
bool RunsAsService(uint32_t processId);

// "<ProgramData>\Vyk\VykNfDrvCtrl\VykHost.log"; empty without ProgramData.
std::string InstalledServiceLogPath();

// Of the installed service's log, VykHost.log beside vykctl.exe and the one
// of a console host in the user's LocalAppData, the one written last; empty
// when none exists.
std::string NewestKnownLog();

// Prints the whole lines that `path` gains after `from` bytes (those that
// `requestId` tagged, when it is not empty) as they come, until the process
// is ended; a log that rotated is followed from the start of the new file.
void FollowLog(const std::string& path, uint64_t from, const std::string& requestId);

}  // namespace toolkit
