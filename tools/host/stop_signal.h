// What ends the host's run: Ctrl+C, Ctrl+Break, closing the console, logoff
// and shutdown, or the event "Local\VykHostStop-<pid>" set by another
// program (vykctl stop).
#pragma once

#include <optional>
#include <string>

// Creates the stop event and installs the console handler; false on failure.
bool InstallStopSignal();
std::u16string StopEventName();

// Waits for a stop signal or until the seconds have passed.
void WaitForStop(std::optional<unsigned> seconds);

// Tells a console close handler that the service has stopped, so that the
// process may end.
void ConfirmStopped();
