// The stand-in pipe manager serving a name with a callback that sends every
// message straight back: the pipe manager's own cost, without the service.
#pragma once

#include <string>

// Serves the name until the process ends.
[[noreturn]] void ServeManagerEcho(const std::wstring& name);
