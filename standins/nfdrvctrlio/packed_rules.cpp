#include "packed_rules.h"

namespace simdriver {

namespace {

// Offsets inside a packed rule header.
constexpr size_t kNextOffset = 0;
constexpr size_t kRemainingOffset = 16;
constexpr size_t kLogCapacityOffset = 97;
constexpr size_t kLogSlotSize = 616;

// The entry arrays in their order behind the header: count byte, address
// field, entry size.
struct ArrayField {
  size_t countOffset;
  size_t addressOffset;
  size_t entrySize;
};
constexpr ArrayField kArrays[] = {
    {17, 24, 28}, {32, 40, 8}, {48, 56, 16}, {64, 72, 24}, {80, 88, 128}};
constexpr size_t kLogAddressOffset = 104;

uint64_t ReadLe(const uint8_t* data, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint64_t{data[i]} << (8 * i);
  return value;
}

void WriteLe(uint8_t* data, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t PackedRuleSize(const uint8_t* header) {
  size_t size = kPackedRuleHeaderSize;
  for (const ArrayField& array : kArrays) size += header[array.countOffset] * array.entrySize;
  return size + header[kLogCapacityOffset] * kLogSlotSize;
}

void WriteAddresses(uint8_t* rule, uint64_t address) {
  uint64_t arrayAddress = address + kPackedRuleHeaderSize;
  for (const ArrayField& array : kArrays) {
    WriteLe(rule + array.addressOffset, arrayAddress, 8);
    arrayAddress += rule[array.countOffset] * array.entrySize;
  }
  WriteLe(rule + kLogAddressOffset, arrayAddress, 8);
}

}  // namespace

std::optional<std::vector<Bytes>> SplitPackedSet(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kPackedSetHeaderSize) return std::nullopt;
  if (ReadLe(data, 8) != 2 || ReadLe(data + 8, 8) != 0) return std::nullopt;
  std::vector<Bytes> rules;
  size_t position = kPackedSetHeaderSize;
  while (position < size) {
    if (size - position < kPackedRuleHeaderSize) return std::nullopt;
    const size_t ruleSize = PackedRuleSize(data + position);
    if (ruleSize > size - position) return std::nullopt;
    rules.emplace_back(data + position, data + position + ruleSize);
    position += ruleSize;
  }
  return rules;
}

Bytes JoinPackedRules(const std::vector<Bytes>& rules, uint64_t address) {
  Bytes set(kPackedSetHeaderSize, 0);
  WriteLe(set.data(), 2, 8);
  for (size_t i = 0; i < rules.size(); ++i) {
    const size_t position = set.size();
    set.insert(set.end(), rules[i].begin(), rules[i].end());
    uint8_t* rule = set.data() + position;
    const uint64_t ruleAddress = address + position;
    const bool last = i + 1 == rules.size();
    WriteLe(rule + kNextOffset, last ? 0 : ruleAddress + rules[i].size(), 8);
    rule[kRemainingOffset] = static_cast<uint8_t>(rules.size() - i);
    WriteAddresses(rule, ruleAddress);
  }
  return set;
}

uint64_t PackedAddress(const void* buffer) {
  return static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
}

}  // namespace simdriver
