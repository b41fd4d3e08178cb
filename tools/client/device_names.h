// Windows takes some file names for devices in every folder (CON, NUL,
// COM1, ... with any extension): nul.json is the null device, not a file.
#pragma once

#include <string>

namespace toolkit {

// The device that `path` names ("NUL" for "C:\x\nul.json"); empty for a
// file name.
std::string ReservedDeviceName(const std::string& path);

// "PATH names the device NUL (Windows reserves CON, PRN, AUX, NUL, COM1 to
// COM9 and LPT1 to LPT9 in every folder, with any extension), not a file".
std::string DeviceNameWords(const std::string& path, const std::string& device);

}  // namespace toolkit
