// The names by which a running VykHost.exe can be found from another
// process that knows its process id (the service answers GetSvcPID with it).
#pragma once

#include <cstdint>
#include <string>

// Setting this event stops the host as Ctrl+C does.
inline std::u16string HostStopEventName(uint32_t processId) {
  const std::string digits = std::to_string(processId);
  return u"Local\\VykHostStop-" + std::u16string(digits.begin(), digits.end());
}

// A named memory block that holds where the host has the service write its
// log: a 32-bit count of UTF-16 units, then the full path in that many units.
inline std::u16string HostLogPathBlockName(uint32_t processId) {
  const std::string digits = std::to_string(processId);
  return u"Local\\VykHostLog-" + std::u16string(digits.begin(), digits.end());
}
