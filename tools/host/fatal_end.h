// What the host does when something fatal happens in any of its modules (an
// unhandled exception, abort, std::terminate): it says so on stderr and ends
// at once with exit code 4, so that the pipe name and the instance mutex go
// free and a restart serves again, instead of lingering half-dead.
#pragma once

constexpr unsigned kFatalExitCode = 4;

void InstallFatalEnd();
