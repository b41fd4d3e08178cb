// Where the installed service keeps the simulated driver's state,
// "dslog.dat" and its log: a folder under ProgramData that only SYSTEM and
// the Administrators may write.
#pragma once

#include <memory>
#include <string>

#include "tools/host/host_options.h"
#include "tools/host/scoped_handles.h"

// "<ProgramData>\Vyk\VykNfDrvCtrl"; empty when the system names no
// ProgramData folder.
std::u16string ServiceDataFolder();

using SecurityDescriptor = std::unique_ptr<void, LocalMemoryFree>;

// What PrepareDataFolder sets: a protected access list with full control,
// inherited by files and folders, for SYSTEM and the Administrators only.
// Null when it cannot be made.
SecurityDescriptor DataFolderSecurity();

// Creates the folder (and the one above it) if need be and sets its access
// list: full control for SYSTEM and the Administrators, inherited by
// everything in it, and nothing inherited from above. False (LastError
// set) when that fails.
bool PrepareDataFolder(const std::u16string& folder);

// The service mode's settings: log, "dslog.dat" and state in the folder.
HostOptions ServiceHostOptions(const std::u16string& dataFolder);
