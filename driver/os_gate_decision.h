// What the OS compatibility gate decided and from which fact, with the facts
// it read. The service logs the decision's fixed message; vykctl preflight
// prints the decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class GateFact : uint8_t {
  kVersionAtMost10,        // major version 10 or below: allowed at once
  kBuildUnreadable,        // build number or UBR unread, or 0: allowed
  kBlackListed,            // the build key is entry `blackListEntry`: refused
  kAboveMaxSupportBuild,   // refused
  kWithinMaxSupportBuild,  // allowed (a MaxSupportBuild of 0 is no limit)
};

struct GateDecision {
  bool allowed = true;
  GateFact fact = GateFact::kVersionAtMost10;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  // Read only above major version 10; the rest only once the build was read.
  int32_t buildNumber = 0;
  uint32_t ubr = 0;
  std::u16string buildKey;    // "build.UBR" as the black list names builds
  std::u16string configFile;  // the "entbw.dat" read; empty when there is none to read
  uint32_t maxSupportBuild = 0;
  std::vector<std::u16string> blackList;
  size_t blackListEntry = 0;

  bool BuildRead() const {
    return fact != GateFact::kVersionAtMost10 && fact != GateFact::kBuildUnreadable;
  }
};

// The gate's own message for its decision (level 25).
void LogGateDecision(const GateDecision& decision);
