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
#include "rules/rule_lists.h"
#include "rules/rule_read_report.h"

// The state of a whole read: the conversion buffer (a log path or domain
// costs no buffer of its own) and the record of where the reader stands.
struct RuleReadContext {
  explicit RuleReadContext(ReadProblemSink* sink) : report(sink) {}
  std::vector<char16_t> wide;
  RuleReadReport report;
};

namespace {

using vyk::HResult;

bool ReadScalars(const rapidjson::Value& object, FilterRule* rule, RuleReadReport* report) {
  if (!object.IsObject()) {
    // No member can be read; the first one's message is what is logged.
    report->Failed(object, nullptr, JsonTest::kObject, ReadConsequence::kRuleEnds,
                   kRuleScalarFields[0].readError);
    return false;
  }
  for (const RuleScalarField& field : kRuleScalarFields) {
    uint64_t value = 0;
    uint32_t narrow = 0;
    const bool wide = field.kind == JsonFieldKind::kU64;
    const bool read =
        wide ? ReadJsonU64(object, field.key, &value) : ReadJsonU32(object, field.key, &narrow);
    if (!read) {
      report->Failed(object, field.key, wide ? JsonTest::kU64 : JsonTest::kU32,
                     ReadConsequence::kRuleEnds, field.readError);
      return false;
    }
    if (!wide) value = narrow;
    report->CheckFits(field.key, value, static_cast<uint8_t>(8 * field.width));
    field.set(rule, value);
  }
  return true;
}

bool ReadAddress(const rapidjson::Value& element, const char* key, const char16_t* message,
                 uint32_t* out, RuleReadReport* report) {
  const rapidjson::Value* text = FindJsonString(element, key);
  if (text == nullptr) {
    report->Failed(element, key, JsonTest::kString, ReadConsequence::kEntrySkipped, message);
    return false;
  }
  if (!ReadDottedQuad(text->GetString(), out) && report->Collecting()) {
    ReadProblem problem;
    problem.member = key;
    problem.test = JsonTest::kString;
    problem.found = JsonValueClass::kString;
    problem.consequence = ReadConsequence::kNoAddress;
    problem.text = text->GetString();
    report->Raise(problem);
  }
  return true;
}

}  // namespace

EntryReadResult ReadMacEntry(const rapidjson::Value& element, MacEntry* entry,
                             RuleReadContext* context) {
  return ReadEntryFields(element, kMacReadFields, reinterpret_cast<uint8_t*>(entry),
                         &context->report);
}

EntryReadResult ReadPortEntry(const rapidjson::Value& element, PortRange* entry,
                              RuleReadContext* context) {
  return ReadEntryFields(element, kPortFields, reinterpret_cast<uint8_t*>(entry), &context->report);
}

EntryReadResult ReadIpEntry(const rapidjson::Value& element, IpRange* range,
                            RuleReadContext* context) {
  RuleReadReport* report = &context->report;
  const bool read = ReadAddress(element, "ipv4AddrLow", u"%u ip address low field is error\n",
                                &range->low, report) &&
                    ReadAddress(element, "ipv4AddrHigh", u"%u ip address high field is error\n",
                                &range->high, report);
  return read ? EntryReadResult::kComplete : EntryReadResult::kSkipped;
}

namespace {

bool ReadPayloadHeader(const rapidjson::Value& element, PayloadEntry* payload,
                       RuleReadReport* report) {
  struct SignedField {
    const char* key;
    const char16_t* message;
    uint8_t bits;
  };
  static const SignedField kSigned[] = {
      {"Offset", u"%u offset field is error\n", 16},
      {"Depth", u"%u depth field is error\n", 16},
      {"Ctrl", u"%u ctrl field is error\n", 8},
      {"Calc", u"%u calc field is error\n", 8},
  };
  int32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!ReadJsonI32(element, kSigned[i].key, &values[i])) {
      report->Failed(element, kSigned[i].key, JsonTest::kI32, ReadConsequence::kEntrySkipped,
                     kSigned[i].message);
      return false;
    }
    report->CheckFitsSigned(kSigned[i].key, values[i], kSigned[i].bits);
  }
  payload->offset = static_cast<int16_t>(values[0]);
  payload->depth = static_cast<int16_t>(values[1]);
  payload->ctrl = static_cast<int8_t>(values[2]);
  payload->calc = static_cast<int8_t>(values[3]);
  uint32_t size = 0;
  if (!ReadJsonU32(element, "Size", &size)) {
    report->Failed(element, "Size", JsonTest::kU32, ReadConsequence::kEntrySkipped,
                   u"%u size field is error\n");
    return false;
  }
  // Like every narrower field, Size keeps the low bits of the number; the cap
  // applies to what the field then holds.
  report->CheckFits("Size", size, 8);
  payload->size = static_cast<uint8_t>(size);
  if (payload->size > kMaxPayloadPatternBytes) {
    ReadProblem problem;
    problem.member = "Size";
    problem.found = JsonValueClass::kNumber;
    problem.consequence = ReadConsequence::kPatternCapped;
    problem.message = u"%u payload buffer(size:%u) is overflow\n";
    problem.value = payload->size;
    report->Raise(problem);
    payload->size = kMaxPayloadPatternBytes;
  }
  return true;
}

}  // namespace

EntryReadResult ReadPayloadEntry(const rapidjson::Value& element, PayloadEntry* entry,
                                 RuleReadContext* context) {
  RuleReadReport* report = &context->report;
  PayloadEntry& payload = *entry;
  if (!ReadPayloadHeader(element, &payload, report)) return EntryReadResult::kSkipped;
  bool complete = true;
  const rapidjson::Value* pattern[kMaxPayloadPatternBytes];
  FindPayloadPatternMembers(element, pattern);
  for (uint8_t i = 0; i < payload.size; ++i) {
    if (pattern[i] == nullptr || !pattern[i]->IsUint()) {
      report->Failed(element, kPayloadPatternKeys[i], JsonTest::kU32,
                     ReadConsequence::kPatternBytesLeftZero, u"%u payload data field is error\n",
                     payload.size - i);
      complete = false;
      break;
    }
    report->CheckFits(kPayloadPatternKeys[i], pattern[i]->GetUint(), 8);
    payload.pattern[i] = static_cast<uint8_t>(pattern[i]->GetUint());
  }
  return complete ? EntryReadResult::kComplete : EntryReadResult::kKeptWithError;
}

EntryReadResult ReadDomainEntry(const rapidjson::Value& element, std::u16string* domain,
                                RuleReadContext* context) {
  const rapidjson::Value* name = FindJsonString(element, "Name");
  if (name == nullptr) {
    context->report.Failed(element, "Name", JsonTest::kString, ReadConsequence::kEntrySkipped,
                           u"%u domain name field is error\n");
    return EntryReadResult::kSkipped;
  }
  const size_t length = Utf8ToWide(name->GetString(), &context->wide);
  domain->assign(context->wide.data(), length);
  return EntryReadResult::kComplete;
}

EntryReadResult ReadLogEntry(const rapidjson::Value& element, LogEntry* entry,
                             RuleReadContext* context) {
  RuleReadReport* report = &context->report;
  const EntryReadResult read =
      ReadEntryFields(element, kLogFields, reinterpret_cast<uint8_t*>(entry), report);
  if (read == EntryReadResult::kSkipped) return read;
  const rapidjson::Value* path = FindJsonString(element, "path");
  if (path == nullptr) {
    report->Failed(element, "path", JsonTest::kString, ReadConsequence::kEntrySkipped,
                   u"%u process path field is error\n");
    return EntryReadResult::kSkipped;
  }
  const size_t length = Utf8ToWide(path->GetString(), &context->wide);
  if (length > kLogPathUnits - 1 && report->Collecting()) {
    ReadProblem problem;
    problem.member = "path";
    problem.test = JsonTest::kString;
    problem.found = JsonValueClass::kString;
    problem.consequence = ReadConsequence::kPathCut;
    problem.value = length;
    report->Raise(problem);
  }
  std::memcpy(entry->path, context->wide.data(),
              std::min(length, kLogPathUnits - 1) * sizeof(char16_t));
  return read;
}

namespace {

// At most this many entries are made room for at once: the largest valid
// rule has 128 in every list, and a long array of non-objects keeps nothing.
constexpr size_t kReservedEntries = 256;

// Entries are read into a zeroed entry; a kept one is appended.
template <class Entry>
HResult ReadList(const RuleListDescriptor<Entry>& list, const rapidjson::Value& array,
                 FilterRule* rule, RuleReadContext* context) {
  std::vector<Entry>& entries = rule->*list.member;
  entries.reserve(std::min<size_t>(array.Size(), kReservedEntries));
  HResult result = vyk::kS_OK;
  size_t index = 0;
  for (const rapidjson::Value& element : array.GetArray()) {
    context->report.AtElement(list.key.data(), index++);
    Entry entry{};
    const EntryReadResult read = list.read(element, &entry, context);
    if (read != EntryReadResult::kSkipped) entries.push_back(std::move(entry));
    if (read != EntryReadResult::kComplete) result = vyk::kE_INVALIDARG;
  }
  context->report.LeaveList();
  return result;
}

HResult ReadRuleMembers(const rapidjson::Value& object, FilterRule* rule,
                        RuleReadContext* context) {
  RuleReadReport* report = &context->report;
  if (!ReadScalars(object, rule, report)) return vyk::kE_INVALIDARG;
  HResult result = vyk::kS_OK;
  const bool allLists = ForEachRuleList([&](const auto& list, size_t) {
    const rapidjson::Value* array = FindJsonArray(object, list.key.data());
    if (array == nullptr) {
      report->Failed(object, list.key.data(), JsonTest::kArray, ReadConsequence::kRuleEnds,
                     list.readError);
      return false;
    }
    if (vyk::Failed(ReadList(list, *array, rule, context))) result = vyk::kE_INVALIDARG;
    return true;
  });
  return allLists ? result : vyk::kE_INVALIDARG;
}

HResult ReadRule(const rapidjson::Value& object, FilterRule* rule, RuleReadContext* scratch) {
  if (rule == nullptr) return vyk::kE_INVALIDARG;
  try {
    return ReadRuleMembers(object, rule, scratch);
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception when covert filter rule\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace

HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule, ReadProblemSink* sink) {
  RuleReadContext scratch(sink);
  return ReadRule(object, rule, &scratch);
}

HResult ReadFilterRuleSet(const rapidjson::Value& call, FilterRuleSet* set, ReadProblemSink* sink) {
  try {
    constexpr const char16_t* kInvalidParameter = u"%u invalid parameter error\n";
    if (set == nullptr) {
      LOG_ERROR(kInvalidParameter, VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    RuleReadContext scratch(sink);
    uint64_t version = 0;
    if (!ReadJsonU64(call, "Version", &version)) {
      scratch.report.Failed(call, "Version", JsonTest::kU64, ReadConsequence::kSetRefused,
                            kInvalidParameter);
      return vyk::kE_INVALIDARG;
    }
    set->version = version;
    std::memset(set->reserved, 0, sizeof set->reserved);
    const rapidjson::Value* rules = FindJsonArray(call, "Rules");
    if (rules == nullptr) {
      scratch.report.Failed(call, "Rules", JsonTest::kArray, ReadConsequence::kSetRefused,
                            kInvalidParameter);
      return vyk::kE_INVALIDARG;
    }
    size_t index = 0;
    for (const rapidjson::Value& element : rules->GetArray()) {
      scratch.report.AtRule(index++);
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
