// What the simulated driver keeps, and its byte form in the state file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "abi/INfDrvCtrl.h"

namespace simdriver {

using Bytes = std::vector<uint8_t>;

struct DriverState {
  bool installed = false;
  uint64_t version = 0;
  int32_t bwSwitch = 0;
  int32_t debugLevel = 0;
  SuperAddressSet super = {};
  // Each module's packed rule set, as SetFilterRules stored it.
  std::map<std::u16string, Bytes> ruleSets;
  // Cached packed rules per (module, rule type), one entry per packed rule.
  std::map<std::pair<std::u16string, uint32_t>, std::vector<Bytes>> cachedRules;
};

// "VYKSDRV1", the fields little-endian, and an FNV-1a checksum of it all.
Bytes EncodeState(const DriverState& state);
// The FNV-1a checksum that closes a state file, over all bytes before it.
uint64_t StateChecksum(const uint8_t* data, size_t size);
// The state, or nothing with *problem telling why the bytes are unusable.
std::optional<DriverState> DecodeState(const Bytes& bytes, std::string* problem);

}  // namespace simdriver
