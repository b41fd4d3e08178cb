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

}  // namespace toolkit
