#include "rules/rule_json_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "json/json_member.h"
#include "log/logger.h"
#include "log/text_convert.h"
#include "rules/dotted_quad.h"
#include "rules/rule_json_fields.h"

namespace {

using vyk::HResult;

// The conversion buffer of a whole read: a log path or domain costs no
// buffer of its own.
struct ReadScratch {
  std::vector<char16_t> wide;
};

bool ReadScalars(const rapidjson::Value& object, FilterRule* rule) {
  for (const RuleScalarField& field : kRuleScalarFields) {
    uint64_t value = 0;
    uint32_t narrow = 0;
    const bool read = field.kind == JsonFieldKind::kU64
                          ? ReadJsonU64(object, field.key, &value)
                          : ReadJsonU32(object, field.key, &narrow);
    if (!read) {
      LOG_ERROR(field.readError, VYK_LINE);
      return false;
    }
    field.set(rule, field.kind == JsonFieldKind::kU64 ? value : narrow);
  }
  return true;
}

// Entries are read into a zeroed block; a kept element is appended.
template <class Entry>
bool ReadTableEntry(const rapidjson::Value& element, const EntryFieldList& fields,
                    std::vector<Entry>* out) {
  Entry entry{};
  const EntryReadResult read =
      ReadEntryFields(element, fields, reinterpret_cast<uint8_t*>(&entry));
  if (read != EntryReadResult::kSkipped) out->push_back(entry);
  return read == EntryReadResult::kComplete;
}

bool ReadAddress(const rapidjson::Value& element, const char* key, const char16_t* message,
                 uint32_t* out) {
  const rapidjson::Value* text = FindJsonString(element, key);
  if (text == nullptr) {
    LOG_ERROR(message, VYK_LINE);
    return false;
  }
  *out = ReadDottedQuad(text->GetString());
  return true;
}

bool ReadIpRange(const rapidjson::Value& element, FilterRule* rule, ReadScratch*) {
  IpRange range{};
  if (!ReadAddress(element, "ipv4AddrLow", u"%u ip address low field is error\n", &range.low) ||
      !ReadAddress(element, "ipv4AddrHigh", u"%u ip address high field is error\n", &range.high)) {
    return false;
  }
  rule->ips.push_back(range);
  return true;
}

bool ReadPayloadHeader(const rapidjson::Value& element, PayloadEntry* payload) {
  struct SignedField {
    const char* key;
    const char16_t* message;
  };
  static const SignedField kSigned[] = {
      {"Offset", u"%u offset field is error\n"},
      {"Depth", u"%u depth field is error\n"},
      {"Ctrl", u"%u ctrl field is error\n"},
      {"Calc", u"%u calc field is error\n"},
  };
  int32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!ReadJsonI32(element, kSigned[i].key, &values[i])) {
      LOG_ERROR(kSigned[i].message, VYK_LINE);
      return false;
    }
  }
  payload->offset = static_cast<int16_t>(values[0]);
  payload->depth = static_cast<int16_t>(values[1]);
  payload->ctrl = static_cast<int8_t>(values[2]);
  payload->calc = static_cast<int8_t>(values[3]);
  uint32_t size = 0;
  if (!ReadJsonU32(element, "Size", &size)) {
    LOG_ERROR(u"%u size field is error\n", VYK_LINE);
    return false;
  }
  // Like every narrower field, Size keeps the low bits of the number; the cap
  // applies to what the field then holds.
  payload->size = static_cast<uint8_t>(size);
  if (payload->size > kMaxPayloadPatternBytes) {
    LOG_ERROR(u"%u payload buffer(size:%u) is overflow\n", VYK_LINE, payload->size);
    payload->size = kMaxPayloadPatternBytes;
  }
  return true;
}

bool ReadPayload(const rapidjson::Value& element, FilterRule* rule, ReadScratch*) {
  PayloadEntry payload{};
  if (!ReadPayloadHeader(element, &payload)) return false;
  bool complete = true;
  const rapidjson::Value* pattern[kMaxPayloadPatternBytes];
  FindPayloadPatternMembers(element, pattern);
  for (uint8_t i = 0; i < payload.size; ++i) {
    if (pattern[i] == nullptr || !pattern[i]->IsUint()) {
      LOG_ERROR(u"%u payload data field is error\n", VYK_LINE);
      complete = false;
      break;
    }
    payload.pattern[i] = static_cast<uint8_t>(pattern[i]->GetUint());
  }
  rule->payloads.push_back(payload);
  return complete;
}

bool ReadDomain(const rapidjson::Value& element, FilterRule* rule, ReadScratch* scratch) {
  const rapidjson::Value* name = FindJsonString(element, "Name");
  if (name == nullptr) {
    LOG_ERROR(u"%u domain name field is error\n", VYK_LINE);
    return false;
  }
  const size_t length = Utf8ToWide(name->GetString(), &scratch->wide);
  rule->domains.emplace_back(scratch->wide.data(), length);
  return true;
}

bool ReadLog(const rapidjson::Value& element, FilterRule* rule, ReadScratch* scratch) {
  LogEntry entry{};
  const EntryReadResult read =
      ReadEntryFields(element, kLogFields, reinterpret_cast<uint8_t*>(&entry));
  if (read == EntryReadResult::kSkipped) return false;
  const rapidjson::Value* path = FindJsonString(element, "path");
  if (path == nullptr) {
    LOG_ERROR(u"%u process path field is error\n", VYK_LINE);
    return false;
  }
  const size_t length = Utf8ToWide(path->GetString(), &scratch->wide);
  std::memcpy(entry.path, scratch->wide.data(),
              std::min(length, kLogPathUnits - 1) * sizeof(char16_t));
  rule->logs.push_back(entry);
  return read == EntryReadResult::kComplete;
}

bool ReadMac(const rapidjson::Value& e, FilterRule* r, ReadScratch*) {
  return ReadTableEntry(e, kMacReadFields, &r->macs);
}
bool ReadPort(const rapidjson::Value& e, FilterRule* r, ReadScratch*) {
  return ReadTableEntry(e, kPortFields, &r->ports);
}

// At most this many entries are made room for at once: the largest valid
// rule has 128 in every list, and a long array of non-objects keeps nothing.
constexpr size_t kReservedEntries = 256;

struct RuleList {
  const char* key;
  const char16_t* message;
  bool (*readElement)(const rapidjson::Value&, FilterRule*, ReadScratch*);
  // Room for the elements at once, rather than growing entry by entry.
  void (*reserve)(FilterRule*, size_t);
};

const RuleList kRuleLists[] = {
    {"Macs", u"%u macs field is error\n", ReadMac,
     [](FilterRule* r, size_t n) { r->macs.reserve(n); }},
    {"IPs", u"%u ips fields error\n", ReadIpRange,
     [](FilterRule* r, size_t n) { r->ips.reserve(n); }},
    {"Ports", u"%u ports fields is error\n", ReadPort,
     [](FilterRule* r, size_t n) { r->ports.reserve(n); }},
    {"Payloads", u"%u payloads fields is error\n", ReadPayload,
     [](FilterRule* r, size_t n) { r->payloads.reserve(n); }},
    {"DomainsList", u"%u domains list fields is error\n", ReadDomain,
     [](FilterRule* r, size_t n) { r->domains.reserve(n); }},
    {"Logs", u"%u logs fields is error\n", ReadLog,
     [](FilterRule* r, size_t n) { r->logs.reserve(n); }},
};

HResult ReadRuleMembers(const rapidjson::Value& object, FilterRule* rule, ReadScratch* scratch) {
  if (!ReadScalars(object, rule)) return vyk::kE_INVALIDARG;
  HResult result = vyk::kS_OK;
  for (const RuleList& list : kRuleLists) {
    const rapidjson::Value* array = FindJsonArray(object, list.key);
    if (array == nullptr) {
      LOG_ERROR(list.message, VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    list.reserve(rule, std::min<size_t>(array->Size(), kReservedEntries));
    for (const rapidjson::Value& element : array->GetArray()) {
      if (!list.readElement(element, rule, scratch)) result = vyk::kE_INVALIDARG;
    }
  }
  return result;
}

HResult ReadRule(const rapidjson::Value& object, FilterRule* rule, ReadScratch* scratch) {
  if (rule == nullptr) return vyk::kE_INVALIDARG;
  try {
    return ReadRuleMembers(object, rule, scratch);
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception when covert filter rule\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace

HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule) {
  ReadScratch scratch;
  return ReadRule(object, rule, &scratch);
}

HResult ReadFilterRuleSet(const rapidjson::Value& call, FilterRuleSet* set) {
  try {
    uint64_t version = 0;
    if (set == nullptr || !ReadJsonU64(call, "Version", &version)) {
      LOG_ERROR(u"%u invalid parameter error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    set->version = version;
    std::memset(set->reserved, 0, sizeof set->reserved);
    const rapidjson::Value* rules = FindJsonArray(call, "Rules");
    if (rules == nullptr) {
      LOG_ERROR(u"%u invalid parameter error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    ReadScratch scratch;
    for (const rapidjson::Value& element : rules->GetArray()) {
      std::unique_ptr<FilterRule> rule(new (std::nothrow) FilterRule);
      if (!rule) return vyk::kE_OUTOFMEMORY;
      if (vyk::Failed(ReadRule(element, rule.get(), &scratch))) {
        LOG_ERROR(u"get filter rule from xml error\n");
      }
      set->rules.push_back(std::move(rule));
    }
    return vyk::kS_OK;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u get exception when convert filter rules error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}
