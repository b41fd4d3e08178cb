// Command line of VykHost.exe.
#pragma once

#include <optional>
#include <string>

struct HostOptions {
  std::u16string logFile;    // VYK_LOG_FILE
  std::u16string configDir;  // VYK_CONFIG_DIR
  std::u16string stateDir;   // VYK_DRIVER_STATE_DIR
  std::optional<unsigned> runSeconds;
  bool withoutBase = false;  // leave VykBase.dll unloaded
  // Go on running when Start fails: the pipe may already be open, and a
  // driver library put in place later is loaded by the next command.
  bool serveAfterFailedStart = false;
  bool memoryState = false;  // VYK_DRIVER_STATE_IN_MEMORY: no state file
  bool help = false;         // --help: say what the host does and end
};

// Fills options from argv; the defaults live beside the host. False (with
// the reason in *error) for an unknown option or a missing or bad value.
bool ParseHostOptions(int argc, wchar_t** argv, const std::u16string& hostFolder,
                      HostOptions* options, std::string* error);

extern const char kHostUsage[];
extern const char kHostHelp[];
