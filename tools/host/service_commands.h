// The host's words for the Windows service: install, uninstall, start, stop
// (for an administrator) and service (for the service control manager).
#pragma once

#include <string>

// True when the first argument is one of the words.
bool IsServiceCommand(int argc, wchar_t** argv);

// Carries the word out; exit code 0 when done, 1 for a usage error, 2 when
// the service control manager refused or the service did not follow.
int RunServiceCommand(int argc, wchar_t** argv, const std::u16string& hostFolder);
