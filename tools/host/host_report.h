// The host's own report lines: "VykHost: <what happened>", on stdout or,
// under the service control manager, which gives a service no console, at
// the end of a file.
#pragma once

#include <string>

void Report(const std::string& line);
// From now on the lines go to the end of this file; false when it does not
// open (they then stay on stdout).
bool ReportIntoFile(const std::u16string& path);
std::string Utf8(const std::u16string& text);
