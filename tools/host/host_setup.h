// What the host does before Start, on a console and under the service
// control manager alike: hand its folders to the stand-ins, load the base
// library stand-ins and the service module from its own folder, and obtain
// the service object.
#pragma once

#include <string>

#include "abi/IBwCtrlService.h"
#include "tools/host/host_log.h"
#include "tools/host/host_options.h"

// Sets VYK_LOG_FILE, VYK_CONFIG_DIR, VYK_DRIVER_STATE_DIR (and
// VYK_DRIVER_STATE_IN_MEMORY) from the options.
void PassOptionsToStandIns(const HostOptions& options);

// Loads the libraries beside the host (VykBase.dll only without
// options.withoutBase) and returns the service object, or null when the
// module or its object is missing (every step is reported).
IBwCtrlService* LoadService(const std::u16string& folder, const HostOptions& options);

// Publishes the log's path for vykctl and writes the host's start line
// (process id and version) into the log.
void StartHostLog(HostLog& log);
// The host's stop line: "stop, process id N, <how>".
void WriteStopLine(HostLog& log, const std::string& how);
