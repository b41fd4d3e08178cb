// The host's own report lines: "VykHost: <what happened>" on stdout or,
// under the service control manager, which gives a service no console, as
// lines of the service's log.
#pragma once

#include <string>

class HostLog;

void Report(const std::string& line);
// From now on the lines go into this log (null: back to stdout).
void ReportIntoLog(HostLog* log);

// The lines that the service logged since the log's mark, its own words for
// a refused Start, printed after "the service's log says why:".
void ReportLoggedReason(const HostLog& log);
std::string Utf8(const std::u16string& text);
