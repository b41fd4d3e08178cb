// The install, uninstall, start and stop commands, through the service
// control manager's API. Each reports its steps and returns true when done.
#pragma once

#include <string>

// Registers hostPath as the service (own process, automatic start,
// LocalSystem, restart on failure, its own SID type where the system takes
// it) and prepares the data folder. An existing registration is updated.
bool InstallService(const std::u16string& hostPath);
// Stops the service if it runs, waits for its process to end and deletes
// it; then removes the module's log folder beside the host.
bool UninstallService(const std::u16string& hostFolder);
// Starts the service and waits until it runs or has stopped again.
bool StartInstalledService();
// Stops the service and waits until its process has ended.
bool StopInstalledService();
