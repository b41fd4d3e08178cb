// The OS compatibility gate that guards installation of the driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/os_gate_decision.h"
#include "platform/os_facts.h"

// True when the running Windows build may receive the driver. Whenever the
// facts for a decision cannot be read, the answer is true. Logs the
// decision's message.
bool CheckOsCompatibility();
// The same decision on the given facts.
bool CheckOsCompatibility(OsFacts& facts);

// The decision with its reason, without its own message (reading the facts
// still logs what fails to read).
GateDecision DecideOsCompatibility(OsFacts& facts);

// Fills the version record (GetVersionExW, then the registry or GetVersion,
// and RtlGetVersion from Windows 8 on); returns true.
bool DsGetVersionEx(OsFacts& facts, OsVersionRecord* record);

// Reads CurrentBuild and UBR from the registry; true when both were read and
// neither is 0.
bool QueryWin10VerInfo(OsFacts& facts, int32_t* buildNumber, uint32_t* ubr);

// Reads "MaxSupportBuild" (0: no limit) and the "BlackList" entries from
// "entbw.dat" beside the module; returns true. `file`, when given, receives
// the file's path (empty without the module's own path).
bool QueryOsCompConfig(OsFacts& facts, uint32_t* maxSupportBuild,
                       std::vector<std::u16string>* blackList, std::u16string* file = nullptr);

// Reads a private profile string of any length whole; false (with *value
// empty) when there is no memory for it.
bool GetStringDynamic(OsFacts& facts, const char16_t* section, const char16_t* key,
                      const std::u16string& file, std::u16string* value);

// The black list entries of a "|"-separated value.
std::vector<std::u16string> SplitBlackList(const std::u16string& value);
