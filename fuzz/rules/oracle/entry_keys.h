// The member names of the entry lists as the rapidjson-based reader and
// writer (the oracles) spread them: shared by both, as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/rule_json_fields.h"

namespace oracle {

inline std::string MacByteKey(const char* prefix, int index) {
  return std::string(prefix) + static_cast<char>('0' + index);
}

// The member names of an entry list, MAC fields spread into their six byte
// keys, in list order; firstKey[i] is where field i's keys begin.
// `steps` is the writing order of the members, one per key, so that an entry
// is written in one plain loop.
struct EntryKeys {
  static constexpr size_t kMaxKeys = 64;
  struct WriteStep {
    size_t key;
    size_t offset;
    uint8_t width;
    bool wide;  // written as a 64-bit number
  };
  std::vector<std::string> names;
  std::vector<size_t> firstKey;
  std::vector<WriteStep> steps;

  explicit EntryKeys(const EntryFieldList& list) {
    for (size_t i = 0; i < list.count; ++i) {
      const EntryField& field = list.fields[i];
      firstKey.push_back(names.size());
      if (field.kind == JsonFieldKind::kMacBytes) {
        for (size_t b = 0; b < 6; ++b) {
          steps.push_back({names.size(), field.offset + b, 1, false});
          names.push_back(MacByteKey(field.key, static_cast<int>(b)));
        }
      } else {
        steps.push_back(
            {names.size(), field.offset, field.width, field.kind == JsonFieldKind::kU64});
        names.push_back(field.key);
      }
    }
  }
};

}  // namespace oracle
