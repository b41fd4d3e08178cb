// The host under the service control manager: the command line that the
// install command registers ends with the word "service".
#pragma once

#include <string>

// Connects to the service control manager and runs the service until it is
// stopped; the process's exit code (1 when no service control manager
// started this process).
int RunUnderServiceManager(const std::u16string& hostFolder);
