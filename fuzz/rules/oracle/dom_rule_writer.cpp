// The rule writer as it wrote rule JSON through rapidjson's Writer before
// the service wrote the rule form directly: kept as the oracle of the
// differential fuzz target, which requires both writers to give the same
// bytes for the same rules. Not part of the product; left as it was.
#include "fuzz/rules/oracle/dom_rule_writer.h"

#include "fuzz/rules/oracle/entry_keys.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base_library/text_convert.h"
#include "log/logger.h"
#include "rules/dotted_quad.h"
#include "rules/rule_lists.h"

namespace oracle {

using vyk::HResult;

namespace {

// Builds the number byte by byte with the first byte lowest, so the entry needs no alignment and
// the host's byte order does not matter. With width 2, the bytes 0x34 0x12 give 0x34 | 0x12 << 8 =
// 0x1234. The width must be at most 8, or the shift would reach 64 bits, which is undefined.
uint64_t LoadLittleEndian(const uint8_t* in, uint8_t width) {
  uint64_t value = 0;
  for (uint8_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

// Each table is built once, on the first call, and then shared, so the returned reference stays
// valid. The list is recognised by the address of its field array, not by its contents. Whatever
// is neither the MAC nor the port list gets the log keys, so a new list needs its own branch here.
const EntryKeys& KeysOf(const EntryFieldList& list) {
  static const EntryKeys mac(kMacWriteFields);
  static const EntryKeys port(kPortFields);
  static const EntryKeys log(kLogFields);
  if (list.fields == kMacWriteFields.fields) return mac;
  if (list.fields == kPortFields.fields) return port;
  return log;
}

// Writes members only; the caller opens and closes the object and may add members of its own. A
// MAC field comes out as six one-byte numbers, because its steps were already spread per byte.
template <class Stream>
void WriteEntryFields(rapidjson::Writer<Stream>* writer, const EntryFieldList& list,
                      const uint8_t* entry) {
  const EntryKeys& keys = KeysOf(list);
  for (const EntryKeys::WriteStep& step : keys.steps) {
    const std::string& name = keys.names[step.key];
    writer->Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    const uint64_t value = LoadLittleEndian(entry + step.offset, step.width);
    if (step.wide) {
      writer->Uint64(value);
    } else {
      // Keeps the low 32 bits, so a field wider than four bytes must be of the 64-bit kind to be
      // written whole.
      writer->Uint(static_cast<uint32_t>(value));
    }
  }
}

}  // namespace

namespace {

template <class Writer>
void WriteScalars(Writer* writer, const FilterRule& rule) {
  for (const RuleScalarField& field : kRuleScalarFields) {
    writer->Key(field.key);
    if (field.kind == JsonFieldKind::kU64) {
      writer->Uint64(field.get(rule));
    } else {
      writer->Uint(static_cast<uint32_t>(field.get(rule)));
    }
  }
}

// Writes rules through one writer. The texts of log paths and domains are
// converted in one buffer kept for all the rules written, not in strings of
// their own.
template <class Writer>
class RuleWriting {
 public:
  explicit RuleWriting(Writer* writer) : writer_(writer) {}

  // Scalars come first, then the lists in the order ForEachRuleList visits them. A list without
  // entries is still written, as an empty array.
  void Rule(const FilterRule& rule) {
    writer_->StartObject();
    WriteScalars(writer_, rule);
    ForEachRuleList([this, &rule](const auto& list, size_t) {
      writer_->Key(list.key.data(), static_cast<rapidjson::SizeType>(list.key.size()));
      writer_->StartArray();
      // The entry's type selects the WriteListEntry overload at compile time, so a new list type
      // does not build until it has one.
      for (const auto& entry : rule.*list.member) WriteListEntry(entry);
      writer_->EndArray();
      return true;
    });
    writer_->EndObject();
  }

 private:
  // For string literals only: the length is taken from the array size less the NUL, so "Size" has
  // N = 5 and is written with 4 characters.
  template <size_t N>
  void Key(const char (&key)[N]) {
    writer_->Key(key, static_cast<rapidjson::SizeType>(N - 1));
  }

  void String(const char* text, size_t length) {
    writer_->String(text, static_cast<rapidjson::SizeType>(length));
  }

  // The UTF-8 form of a NUL-terminated wide text.
  void WideString(const char16_t* text) {
    // The buffer is overwritten by each call, so the text must be written before the next
    // conversion.
    const size_t length = WideToUtf8(text, &utf8_);
    String(utf8_.data(), length);
  }

  // The offsets in the field list are applied to the raw bytes of the entry, so the list must
  // describe exactly this Entry type.
  template <class Entry>
  void TableEntry(const EntryFieldList& fields, const Entry& entry) {
    writer_->StartObject();
    WriteEntryFields(writer_, fields, reinterpret_cast<const uint8_t*>(&entry));
    writer_->EndObject();
  }

  // One overload per entry type of the rule lists (rule_lists.h).
  void WriteListEntry(const MacEntry& entry) { TableEntry(kMacWriteFields, entry); }
  void WriteListEntry(const PortRange& entry) { TableEntry(kPortFields, entry); }

  void WriteListEntry(const IpRange& range) {
    // One buffer serves both addresses, since the writer puts the first text into its stream
    // before the second is formatted.
    char text[kDottedQuadSize];
    writer_->StartObject();
    Key("ipv4AddrLow");
    String(text, FormatDottedQuad(range.low, text));
    Key("ipv4AddrHigh");
    String(text, FormatDottedQuad(range.high, text));
    writer_->EndObject();
  }

  void WriteListEntry(const PayloadEntry& payload) {
    writer_->StartObject();
    Key("Offset");
    writer_->Int(payload.offset);
    Key("Depth");
    writer_->Int(payload.depth);
    Key("Ctrl");
    writer_->Int(payload.ctrl);
    Key("Calc");
    writer_->Int(payload.calc);
    // The limited copy drives both "Size" and the loop, so the number written always matches the
    // count of byte members: a size of 3 gives b0, b1 and b2.
    uint8_t size = payload.size;
    if (size > kMaxPayloadPatternBytes) {
      LOG_ERROR(u"payload buffer size is overflow:%u\n", size);
      size = kMaxPayloadPatternBytes;
    }
    Key("Size");
    writer_->Uint(size);
    for (uint8_t i = 0; i < size; ++i) {
      writer_->Key(kPayloadPatternKeys[i], i < 10 ? 2 : 3);  // "b0" to "b15"
      writer_->Uint(payload.pattern[i]);
    }
    writer_->EndObject();
  }

  void WriteListEntry(const DomainName& domain) {
    writer_->StartObject();
    Key("Name");
    WideString(domain.c_str());
    writer_->EndObject();
  }

  // A path that fills all 264 units without a NUL is written cut to 263.
  void LogPath(const LogEntry& log) {
    // The entry is const and may lack a NUL, so the check and the cut work on a copy. A NUL in the
    // last unit still counts, and such a path of 263 units is written whole.
    char16_t path[kLogPathUnits];
    std::memcpy(path, log.path, sizeof path);
    if (std::char_traits<char16_t>::find(path, kLogPathUnits, u'\0') == nullptr) {
      path[kLogPathUnits - 1] = u'\0';
      LOG_ERROR(u"%u log process path %s is too long\n", VYK_LINE,
                static_cast<const char16_t*>(path));
    }
    Key("path");
    WideString(path);
  }

  void WriteListEntry(const LogEntry& log) {
    writer_->StartObject();
    WriteEntryFields(writer_, kLogFields, reinterpret_cast<const uint8_t*>(&log));
    LogPath(log);
    writer_->EndObject();
  }

  Writer* writer_;
  std::vector<char> utf8_;
};

// Turns a standard exception into a failure code, so that the caller's loop can go on to the next
// rule. Whatever was written before the throw stays in the output.
template <class Writer>
HResult WriteRule(RuleWriting<Writer>* writing, const FilterRule& rule) {
  try {
    writing->Rule(rule);
    return vyk::kS_OK;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception write nf sdk command to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace

template <class Stream>
HResult WriteFilterRule(rapidjson::Writer<Stream>* writer, const FilterRule* rule) {
  if (writer == nullptr || rule == nullptr) return vyk::kE_INVALIDARG;
  RuleWriting<rapidjson::Writer<Stream>> writing(writer);
  return WriteRule(&writing, *rule);
}

// Adds a "Rules" member to an object that the caller has already opened and closes afterwards.
// Module numbers run from 1 to 255; 0 or 256 is refused before anything is written.
template <class Stream>
HResult WriteFilterRules(const FilterRuleSet* set, int32_t moduleNumber,
                         rapidjson::Writer<Stream>* writer) {
  if (set == nullptr || writer == nullptr || moduleNumber <= 0 || moduleNumber > 255) {
    return vyk::kE_INVALIDARG;
  }
  try {
    HResult result = vyk::kS_OK;
    RuleWriting<rapidjson::Writer<Stream>> writing(writer);
    writer->Key("Rules");
    writer->StartArray();
    for (const std::unique_ptr<FilterRule>& rule : set->rules) {
      // Empty slots and rules of other modules are passed over without an error, so a set with no
      // match gives an empty array and kS_OK.
      if (!rule || rule->mid != moduleNumber) continue;
      const HResult written = WriteRule(&writing, *rule);
      if (vyk::Failed(written)) {
        LOG_ERROR(u"%u get filter rule from xml error\n", VYK_LINE);
        // A failure does not end the loop, and a later success does not clear it: the code of the
        // last failed rule is returned.
        result = written;
      }
    }
    writer->EndArray();
    return result;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception when write nf sdk command to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

// The template's body is visible only in this source file, so other files can link only to what is
// instantiated here. Another stream type needs a line of its own.
template HResult WriteFilterRules(const FilterRuleSet*, int32_t, RuleJsonWriter*);

}  // namespace oracle
