// The rule reader as it read rule JSON from a rapidjson document before the
// service read rules straight from the parser's events: kept as the oracle
// of the differential fuzz target, which requires both readers to give the
// same rules, results and problems for the same bytes. Not part of the
// product; left as it was.
#include "fuzz/rules/oracle/dom_rule_reader.h"

#include "fuzz/rules/oracle/entry_keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base_library/text_convert.h"
#include "json/json_member.h"
#include "log/logger.h"
#include "rules/dotted_quad.h"
#include "rules/rule_json_fields.h"
#include "rules/rule_list_entries.h"
#include "rules/rule_read_report.h"

namespace oracle {

// The state of a whole read: the conversion buffer (a log path or domain
// costs no buffer of its own) and the record of where the reader stands.
struct RuleReadContext {
  // One context serves a whole read: ReadFilterRuleSet makes a single one for all its rules, so
  // the buffer in `wide` keeps its memory from one text to the next.
  explicit RuleReadContext(ReadProblemSink* sink) : report(sink) {}
  std::vector<char16_t> wide;
  RuleReadReport report;
};

namespace {

constexpr JsonFieldKind kU64 = JsonFieldKind::kU64;
constexpr JsonFieldKind kMac = JsonFieldKind::kMacBytes;

// Writes the low `width` bytes, lowest first: 0x1234 with width 2 is stored as 34 12. Higher bytes
// are dropped, so callers report an oversized value themselves. `width` must be at most 8, because
// a shift by 64 bits or more is undefined.
void StoreLittleEndian(uint64_t value, uint8_t width, uint8_t* out) {
  for (uint8_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Recognises a list by the address of its field array, not by its contents, so the three known
// lists share key tables built once. Any other list gets a table of its own in `*scratch`, which
// the caller must keep alive as long as it uses the returned reference.
const EntryKeys& KeysOf(const EntryFieldList& list, std::unique_ptr<EntryKeys>* scratch) {
  static const EntryKeys mac(kMacReadFields);
  static const EntryKeys port(kPortFields);
  static const EntryKeys log(kLogFields);
  if (list.fields == kMacReadFields.fields) return mac;
  if (list.fields == kPortFields.fields) return port;
  if (list.fields == kLogFields.fields) return log;
  *scratch = std::make_unique<EntryKeys>(list);
  return **scratch;
}

// The members of one entry object that carry the list's keys, found in one
// walk over its members: per key the first member of that name, as
// FindMember would find it. Entries written by this module name their
// members in list order, so the next key is tried first.
class EntryMembers {
 public:
  // Stores a reference to `keys` and pointers into `object`, so both must outlive this object.
  // Anything but a JSON object leaves every slot null, and the reader then sees each key as
  // absent.
  EntryMembers(const rapidjson::Value& object, const EntryKeys& keys) : keys_(keys) {
    found_.fill(nullptr);
    if (!object.IsObject()) return;
    size_t expected = 0;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
      const size_t key = KeyIndex(member->name, expected);
      if (key == kNone) continue;
      if (found_[key] == nullptr) found_[key] = &member->value;
      // The guess moves past the key just matched, also when that member was a duplicate. After
      // the last key it equals the number of keys, which KeyIndex checks before it compares.
      expected = key + 1;
    }
  }

  // The member of key `index` as it stands, or null when it is absent.
  const rapidjson::Value* Raw(size_t index) const { return found_[index]; }

  // The member of key `index`, or null when it is absent or null.
  const rapidjson::Value* Find(size_t index) const {
    // Absent and JSON null look the same to the readers, and both fail the number tests.
    // ReportFailed uses Raw instead, which still hands over the null value itself.
    const rapidjson::Value* value = found_[index];
    return value == nullptr || value->IsNull() ? nullptr : value;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Keys are a few bytes long: compared in place rather than by a call.
  bool Matches(const rapidjson::Value& name, size_t key) const {
    // The equal length checked here is what lets the loop index both texts by `wanted.size()`.
    const std::string& wanted = keys_.names[key];
    if (name.GetStringLength() != wanted.size()) return false;
    const char* text = name.GetString();
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (text[i] != wanted[i]) return false;
    }
    return true;
  }

  // Tries the guess first and falls back to a search over all keys, so members in another order
  // are still found, only more slowly. Names that belong to no key give kNone and are ignored by
  // the constructor.
  size_t KeyIndex(const rapidjson::Value& name, size_t expected) const {
    const size_t count = keys_.names.size();
    if (expected < count && Matches(name, expected)) return expected;
    for (size_t key = 0; key < count; ++key) {
      if (Matches(name, key)) return key;
    }
    return kNone;
  }

  const EntryKeys& keys_;
  std::array<const rapidjson::Value*, EntryKeys::kMaxKeys> found_;
};

// Accepts a null pointer as an absent member. IsUint refuses negative numbers, numbers written
// with a fraction such as 1.0, and anything above 4294967295; `*out` is then left untouched.
bool ReadU32(const rapidjson::Value* value, uint32_t* out) {
  if (value == nullptr || !value->IsUint()) return false;
  *out = value->GetUint();
  return true;
}

// IsUint64 also accepts the numbers that fit 32 bits, so a small value in a 64-bit field needs no
// case of its own.
bool ReadU64(const rapidjson::Value* value, uint64_t* out) {
  if (value == nullptr || !value->IsUint64()) return false;
  *out = value->GetUint64();
  return true;
}

// Reads bytes until the first member that fails; the rest stay as they are.
// Returns the index of the failing byte, or 6.
size_t ReadMacBytes(const EntryMembers& members, size_t firstKey, uint8_t* out,
                    RuleReadReport* report, const EntryKeys& keys) {
  // The six bytes are six separate members whose keys stand next to each other in the table, from
  // `firstKey` to `firstKey + 5`.
  for (size_t i = 0; i < 6; ++i) {
    uint32_t value = 0;
    if (!ReadU32(members.Find(firstKey + i), &value)) return i;
    // A byte above 255 is reported but does not fail the read: 300 is stored as 44, its low 8
    // bits.
    report->CheckFits(keys.names[firstKey + i].c_str(), value, 8);
    out[i] = static_cast<uint8_t>(value);
  }
  return 6;
}

// The field's kind decides which numbers are accepted, its width how many bytes are kept. With a
// 32-bit kind and width 2, 70000 (0x11170) passes the type test, goes to CheckFits whole, and is
// stored as 0x1170, which is 4464. False means that nothing was written to `out`.
bool ReadNumber(const EntryMembers& members, size_t key, const EntryField& field, uint8_t* out,
                RuleReadReport* report, const EntryKeys& keys) {
  uint64_t value = 0;
  if (field.kind == kU64) {
    if (!ReadU64(members.Find(key), &value)) return false;
  } else {
    uint32_t narrow = 0;
    if (!ReadU32(members.Find(key), &narrow)) return false;
    value = narrow;
  }
  report->CheckFits(keys.names[key].c_str(), value, static_cast<uint8_t>(8 * field.width));
  StoreLittleEndian(value, field.width, out);
  return true;
}

}  // namespace

namespace {

// Takes the class of the offending value from Raw, so that a null member is passed on as it
// stands. `value` is a count that belongs to the consequence, such as the MAC bytes not read, or 0
// where there is none.
void ReportFailed(RuleReadReport* report, const EntryMembers& members, const EntryKeys& keys,
                  size_t key, JsonTest test, ReadConsequence consequence, const char16_t* message,
                  uint64_t value) {
  ReadProblem problem;
  problem.member = keys.names[key].c_str();
  problem.test = test;
  problem.found = ClassOfJsonValue(members.Raw(key));
  problem.consequence = consequence;
  problem.message = message;
  problem.value = value;
  report->Raise(problem);
}

}  // namespace

EntryReadResult ReadEntryFields(const rapidjson::Value& object, const EntryFieldList& list,
                                uint8_t* entry, RuleReadReport* report) {
  // Declared before `members` because that object refers to the key table, which may live here.
  std::unique_ptr<EntryKeys> scratch;
  const EntryKeys& keys = KeysOf(list, &scratch);
  // EntryMembers has kMaxKeys slots, and a longer table would index past them. Such a list is
  // refused before any member is looked up, without a report.
  if (keys.names.size() > EntryKeys::kMaxKeys) return EntryReadResult::kSkipped;
  const EntryMembers members(object, keys);
  EntryReadResult result = EntryReadResult::kComplete;
  for (size_t i = 0; i < list.count; ++i) {
    const EntryField& field = list.fields[i];
    uint8_t* out = entry + field.offset;
    const size_t key = keys.firstKey[i];
    if (field.kind == kMac) {
      const size_t failed = ReadMacBytes(members, key, out, report, keys);
      if (failed < 6) {
        // A broken MAC does not end the entry: the fields after it are still read, and the entry
        // is kept unless one of them fails. If byte 4 is the first to fail, bytes 0 to 3 are
        // stored and the reported value is 2. The unread bytes are zero only because ReadList
        // passes in a zeroed entry.
        ReportFailed(report, members, keys, key + failed, JsonTest::kU32,
                     ReadConsequence::kMacBytesLeftZero, field.readError, 6 - failed);
        result = EntryReadResult::kKeptWithError;
      }
    } else if (!ReadNumber(members, key, field, out, report, keys)) {
      ReportFailed(report, members, keys, key, field.kind == kU64 ? JsonTest::kU64 : JsonTest::kU32,
                   ReadConsequence::kEntrySkipped, field.readError, 0);
      // Fields read before this one are already stored in `entry`, so on kSkipped the caller must
      // discard it.
      return EntryReadResult::kSkipped;
    }
  }
  return result;
}
namespace {

// The pattern index that a member name spells exactly ("b7", "b12"; not
// "b07"), or -1.
int PatternIndex(const rapidjson::Value& name) {
  // The length test comes first: it guarantees at least one character after the 'b' and keeps the
  // index to two digits.
  const char* text = name.GetString();
  const rapidjson::SizeType length = name.GetStringLength();
  if (length < 2 || length > 3 || text[0] != 'b') return -1;
  for (rapidjson::SizeType i = 1; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
  }
  // Refuses a leading zero, so "b07" is not a second spelling of "b7", and "b00" is none of "b0".
  if (length == 3 && text[1] == '0') return -1;
  const int index = length == 2 ? text[1] - '0' : (text[1] - '0') * 10 + (text[2] - '0');
  return index < kMaxPayloadPatternBytes ? index : -1;
}

}  // namespace

void FindPayloadPatternMembers(const rapidjson::Value& object,
                               const rapidjson::Value* found[kMaxPayloadPatternBytes]) {
  // `found` alone cannot tell a null member from one not yet met. With {"b3":null,"b3":5} the
  // first member settles index 3, and `found[3]` stays null.
  bool seen[kMaxPayloadPatternBytes] = {};
  // Cleared before the object test, since ReadPayloadEntry passes an uninitialised array and reads
  // it whatever this function finds.
  for (int i = 0; i < kMaxPayloadPatternBytes; ++i) found[i] = nullptr;
  if (!object.IsObject()) return;
  for (const auto& member : object.GetObject()) {
    const int index = PatternIndex(member.name);
    if (index < 0 || seen[index]) continue;
    seen[index] = true;
    // A null member is no member, as for every other one.
    if (!member.value.IsNull()) found[index] = &member.value;
  }
}

namespace {

using vyk::HResult;

// Reads the scalars in table order and stops at the first failure. The fields before it stay set
// in `rule`, and ReadRuleMembers then reads none of the lists.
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
    // Brings both kinds to one 64-bit value, so that the range check and the setter need no second
    // path. The setter receives the number uncut, even when CheckFits found it too wide.
    if (!wide) value = narrow;
    report->CheckFits(field.key, value, static_cast<uint8_t>(8 * field.width));
    field.set(rule, value);
  }
  return true;
}

bool ReadAddress(const rapidjson::Value& element, const char* key, const char16_t* message,
                 uint32_t* out, RuleReadReport* report) {
  // Only a missing or non-string member fails here. A string that is no dotted quad still returns
  // true, so the entry is kept and the list's result is not affected.
  const rapidjson::Value* text = FindJsonString(element, key);
  if (text == nullptr) {
    report->Failed(element, key, JsonTest::kString, ReadConsequence::kEntrySkipped, message);
    return false;
  }
  // The conversion must stay on the left of the `&&`: it fills `*out` and has to run also when no
  // problems are collected.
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
  // The fields are written through a byte pointer at the offsets in the list, so the list must
  // describe exactly the type of `entry`. ReadPortEntry and ReadLogEntry depend on the same match.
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
  // The `&&` ends the entry at a failed low address; the high one is then neither read nor
  // reported.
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
  // Slot i belongs to `kSigned[i]`, and the assignments after the loop rely on that order.
  // `payload` is not touched until all four numbers have been read.
  int32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!ReadJsonI32(element, kSigned[i].key, &values[i])) {
      report->Failed(element, kSigned[i].key, JsonTest::kI32, ReadConsequence::kEntrySkipped,
                     kSigned[i].message);
      return false;
    }
    report->CheckFitsSigned(kSigned[i].key, values[i], kSigned[i].bits);
  }
  // The casts keep the low bits, so an Offset of 40000 becomes -25536. The loop has already passed
  // the full number to CheckFitsSigned.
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
  // The cut comes before the cap: a Size of 256 becomes 0, is not capped, and leaves no pattern
  // bytes to read.
  payload->size = static_cast<uint8_t>(size);
  if (payload->size > kMaxPayloadPatternBytes) {
    ReadProblem problem;
    problem.member = "Size";
    problem.found = JsonValueClass::kNumber;
    problem.consequence = ReadConsequence::kPatternCapped;
    problem.message = u"%u payload buffer(size:%u) is overflow\n";
    // Taken before the cap below overwrites the field, so the report carries the size that was too
    // large. Capping alone still counts as a complete entry.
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
  // `payload.size` is already capped, so `i` stays inside `pattern`. Pattern members at or beyond
  // that size are ignored.
  for (uint8_t i = 0; i < payload.size; ++i) {
    // The first missing or unsuitable byte ends the pattern, even if later ones are present. With
    // Size 5 and no "b2", bytes 0 and 1 are stored, 3 is reported as the number left zero, and
    // `size` remains 5.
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

EntryReadResult ReadDomainEntry(const rapidjson::Value& element, DomainName* domain,
                                RuleReadContext* context) {
  const rapidjson::Value* name = FindJsonString(element, "Name");
  if (name == nullptr) {
    context->report.Failed(element, "Name", JsonTest::kString, ReadConsequence::kEntrySkipped,
                           u"%u domain name field is error\n");
    return EntryReadResult::kSkipped;
  }
  // The buffer is shared by the whole read, so the text in it holds only until the next
  // conversion. `length` marks how much of it belongs to this name.
  const size_t length = Utf8ToWide(name->GetString(), &context->wide);
  domain->assign(context->wide.data(), length);
  return EntryReadResult::kComplete;
}

EntryReadResult ReadLogEntry(const rapidjson::Value& element, LogEntry* entry,
                             RuleReadContext* context) {
  RuleReadReport* report = &context->report;
  const EntryReadResult read =
      ReadEntryFields(element, kLogFields, reinterpret_cast<uint8_t*>(entry), report);
  // Only a skipped entry ends here. A kKeptWithError goes on to the path and is returned at the
  // end, so the list still learns of it.
  if (read == EntryReadResult::kSkipped) return read;
  const rapidjson::Value* path = FindJsonString(element, "path");
  if (path == nullptr) {
    report->Failed(element, "path", JsonTest::kString, ReadConsequence::kEntrySkipped,
                   u"%u process path field is error\n");
    return EntryReadResult::kSkipped;
  }
  const size_t length = Utf8ToWide(path->GetString(), &context->wide);
  // A path that is too long is cut, not refused, and does not change the entry's result. The
  // report is built only when someone collects problems.
  if (length > kLogPathUnits - 1 && report->Collecting()) {
    ReadProblem problem;
    problem.member = "path";
    problem.test = JsonTest::kString;
    problem.found = JsonValueClass::kString;
    problem.consequence = ReadConsequence::kPathCut;
    problem.value = length;
    report->Raise(problem);
  }
  // Copies at most kLogPathUnits - 1 units, so the last unit of the zeroed entry stays zero and
  // ends the text. The size is in bytes: 10 units are 20 bytes.
  std::memcpy(entry->path, context->wide.data(),
              std::min(length, kLogPathUnits - 1) * sizeof(char16_t));
  return read;
}

namespace {

// At most this many entries are made room for at once: the largest valid
// rule has 128 in every list, and a long array of non-objects keeps nothing.
constexpr size_t kReservedEntries = 256;

template <class Entry>
struct DomList {
  // Must view a null-terminated literal, because `key.data()` is handed on as a plain C string.
  std::string_view key;
  RuleList<Entry> FilterRule::*member;
  const char16_t* readError;
  EntryReadResult (*read)(const rapidjson::Value& element, Entry* entry, RuleReadContext* context);
};

// The order here is the order of reading. It decides which missing array is the one reported,
// since the lists after it are not looked at.
const std::tuple<DomList<MacEntry>, DomList<IpRange>, DomList<PortRange>, DomList<PayloadEntry>,
                 DomList<DomainName>, DomList<LogEntry>>
    kDomLists{
        {"Macs", &FilterRule::macs, u"%u macs field is error\n", ReadMacEntry},
        {"IPs", &FilterRule::ips, u"%u ips fields error\n", ReadIpEntry},
        {"Ports", &FilterRule::ports, u"%u ports fields is error\n", ReadPortEntry},
        {"Payloads", &FilterRule::payloads, u"%u payloads fields is error\n", ReadPayloadEntry},
        {"DomainsList", &FilterRule::domains, u"%u domains list fields is error\n",
         ReadDomainEntry},
        {"Logs", &FilterRule::logs, u"%u logs fields is error\n", ReadLogEntry},
    };

// Each list has its own entry type, so `visit` has to be a generic callable. The fold over `&&`
// stops at the first list for which it returns false.
template <class Visit>
bool ForEachDomList(Visit&& visit) {
  return std::apply([&](const auto&... lists) { return (visit(lists) && ...); }, kDomLists);
}

// Entries are read into a zeroed entry; a kept one is appended.
template <class Entry>
HResult ReadList(const DomList<Entry>& list, const rapidjson::Value& array, FilterRule* rule,
                 RuleReadContext* context) {
  RuleList<Entry>& entries = rule->*list.member;
  entries.reserve(std::min<size_t>(array.Size(), kReservedEntries));
  HResult result = vyk::kS_OK;
  size_t index = 0;
  for (const rapidjson::Value& element : array.GetArray()) {
    // The index counts every element, skipped ones included, so a report names the position in the
    // JSON array and not the one in `entries`.
    context->report.AtElement(list.key.data(), index++);
    Entry entry{};
    const EntryReadResult read = list.read(element, &entry, context);
    // The two tests overlap on purpose: an entry kept with an error is appended and also makes the
    // list fail. A skipped entry only does the latter, and in both cases the remaining elements
    // are still read.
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
  const bool allLists = ForEachDomList([&](const auto& list) {
    const rapidjson::Value* array = FindJsonArray(object, list.key.data());
    if (array == nullptr) {
      report->Failed(object, list.key.data(), JsonTest::kArray, ReadConsequence::kRuleEnds,
                     list.readError);
      return false;
    }
    // Bad entries mark the rule as failed but let the next lists be read, hence the true below.
    // Only a missing array returns false and ends the rule.
    if (vyk::Failed(ReadList(list, *array, rule, context))) result = vyk::kE_INVALIDARG;
    return true;
  });
  return allLists ? result : vyk::kE_INVALIDARG;
}

HResult ReadRule(const rapidjson::Value& object, FilterRule* rule, RuleReadContext* scratch) {
  if (rule == nullptr) return vyk::kE_INVALIDARG;
  // An exception, such as a failed allocation in a list, costs only this rule: ReadFilterRuleSet
  // goes on with the next. `rule` keeps what was read until then.
  try {
    return ReadRuleMembers(object, rule, scratch);
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception when covert filter rule\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace

HResult ReadFilterRule(const rapidjson::Value& object, FilterRule* rule, ReadProblemSink* sink) {
  // A rule read on its own gets a fresh context, so nothing carries over from an earlier read.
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
    // Stored before "Rules" is looked up, so a set refused for a missing array already has its new
    // version. `set->rules` is not cleared anywhere here: rules are added to those it already
    // holds.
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
      // The non-throwing form gives null when there is no memory, which returns kE_OUTOFMEMORY.
      // Allocations inside the rule throw instead and are caught in ReadRule as kE_FAIL.
      std::unique_ptr<FilterRule> rule(new (std::nothrow) FilterRule);
      if (!rule) return vyk::kE_OUTOFMEMORY;
      // A failed rule is logged and still appended as far as it was read. Three elements with a
      // broken second one give three rules and kS_OK, so success does not mean that every rule was
      // read whole.
      if (vyk::Failed(ReadRule(element, rule.get(), &scratch))) {
        LOG_ERROR(u"get filter rule from xml error\n");
      }
      set->rules.push_back(std::move(rule));
    }
    return vyk::kS_OK;
  } catch (const std::exception&) {
    // Reached by exceptions outside ReadRule, for example when `set->rules` cannot grow. The rules
    // appended before remain in `set`.
    LOG_TRACE(u"%u get exception when convert filter rules error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace oracle
