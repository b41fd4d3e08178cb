// The JSON members of a rule and of its MAC, port and log entries, shared by
// the reader and the writer so that both use the same keys and widths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json.h"
#include "json/text_block_buffer.h"
#include "rules/filter_rule.h"

using RuleJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

enum class JsonFieldKind : uint8_t {
  kU32,       // one unsigned member, its low `width` bytes stored
  kU64,       // one unsigned 64-bit member
  kMacBytes,  // members key0 to key5, one byte each
};

// One member of an entry that is stored as plain little-endian bytes.
struct EntryField {
  const char* key;
  size_t offset;
  uint8_t width;
  JsonFieldKind kind;
  const char16_t* readError;
};

struct EntryFieldList {
  const EntryField* fields;
  size_t count;
};

// In reading order. A failing MAC byte member keeps the element; any other
// failing member skips it.
extern const EntryFieldList kMacReadFields;
extern const EntryFieldList kMacWriteFields;
extern const EntryFieldList kPortFields;
extern const EntryFieldList kLogFields;  // all but "path", which comes last

// The eleven scalar members of a rule, in reading and writing order.
struct RuleScalarField {
  const char* key;
  JsonFieldKind kind;  // kU32 or kU64
  uint8_t width;       // bytes of the field
  const char16_t* readError;
  uint64_t (*get)(const FilterRule&);
  void (*set)(FilterRule*, uint64_t);  // keeps the low bits the field holds
};

extern const RuleScalarField kRuleScalarFields[11];

// The members of a payload's pattern bytes: "b0" to "b15".
extern const char* const kPayloadPatternKeys[kMaxPayloadPatternBytes];
