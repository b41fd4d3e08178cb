// vykctl preflight: what the OS compatibility gate will decide at the next
// "Install" and why, from the service's own gate logic on the system's
// facts, and whether the driver I/O library beside the service loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_facts.h"

namespace toolkit {

struct GateReport {
  bool allowed = true;  // the gate's own answer
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  bool buildRead = false;  // only consulted above major version 10
  int32_t buildNumber = 0;
  uint32_t ubr = 0;
  std::string buildKey;    // "build.UBR", as the black list names builds
  std::string configFile;  // the "entbw.dat" consulted
  uint32_t maxSupportBuild = 0;
  std::vector<std::string> blackList;
  std::vector<std::string> matchingEntries;
  std::string reason;
};

// The gate on `facts`; with `entbwPath`, that file stands in for the
// "entbw.dat" beside the service.
GateReport ExplainGate(OsFacts& facts, const std::optional<std::u16string>& entbwPath);

struct DriverLibraryReport {
  bool loaded = false;
  std::vector<std::string> messages;  // the driver controller's message for its failure
};

// Asks the service's driver controller for its driver I/O object, which it
// loads from the folder of the running program.
DriverLibraryReport CheckDriverLibrary();

std::string FormatPreflight(const GateReport& gate, const DriverLibraryReport* driver);

}  // namespace toolkit
