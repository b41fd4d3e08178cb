#include "rules/rule_list_reading.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base_library/text_convert.h"
#include "rules/dotted_quad.h"
#include "rules/little_endian.h"
#include "rules/rule_json_fields.h"

namespace {

// The names of an entry stored as plain little-endian bytes, MAC fields
// spread into their six byte names, each placed where its number goes;
// firstSlot[i] is where field i's names begin, `placed` has a bit for each
// name placed. `extra` names follow the fields' names.
struct EntrySlots {
  // `extra` names are strings kept whole.
  EntrySlots(const EntryFieldList& list, size_t entryBytes, std::vector<std::string> extra)
      : keys(Names(list, &firstSlot, &places, extra), extra, places, entryBytes) {
    // Only names with a place get a bit, so the extra names never count as placed. The mask has 64
    // bits, which limits the slots that may have a place to 64.
    for (size_t slot = 0; slot < places.size(); ++slot) {
      if (places[slot].width != 0) placed |= uint64_t{1} << slot;
    }
  }

  static std::vector<std::string> Names(const EntryFieldList& list, std::vector<size_t>* first,
                                        std::vector<MemberKeys::Place>* places,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> names;
    for (size_t i = 0; i < list.count; ++i) {
      const EntryField& field = list.fields[i];
      // Taken before the field's names are added, so it is the slot of the first of them. A MAC
      // field followed by a number gives first slots 0 and 6.
      first->push_back(names.size());
      if (field.kind == JsonFieldKind::kMacBytes) {
        for (char b = '0'; b < '6'; ++b) {
          names.push_back(std::string(field.key) + b);
          places->push_back({static_cast<uint16_t>(field.offset + (b - '0')), 1, false});
        }
      } else {
        names.push_back(field.key);
        places->push_back(
            {static_cast<uint16_t>(field.offset), field.width, field.kind == JsonFieldKind::kU64});
      }
    }
    // Appended last, so that places[i] still belongs to names[i] for every field name.
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
  }

  // These two must stay declared ahead of `keys`: members are initialised in declaration order,
  // and the initialiser of `keys` fills both through Names.
  std::vector<size_t> firstSlot;
  std::vector<MemberKeys::Place> places;
  uint64_t placed = 0;
  MemberKeys keys;
};

const EntrySlots& MacSlots() {
  static const EntrySlots slots(kMacReadFields, sizeof(MacEntry), {});
  return slots;
}
const EntrySlots& PortSlots() {
  static const EntrySlots slots(kPortFields, sizeof(PortRange), {});
  return slots;
}
const EntrySlots& LogSlots() {
  static const EntrySlots slots(kLogFields, sizeof(LogEntry), {"path"});
  return slots;
}
// Must equal the number of names that kLogFields spreads into, because "path" is appended right
// behind them. A field added to that list moves this slot.
constexpr size_t kLogPathSlot = 45;

constexpr size_t kPatternSlot = 5;  // "b0"; "Offset" to "Size" come first

}  // namespace

const MemberKeys& MacEntryKeys() { return MacSlots().keys; }
const MemberKeys& PortEntryKeys() { return PortSlots().keys; }
const MemberKeys& LogEntryKeys() { return LogSlots().keys; }

const MemberKeys& IpEntryKeys() {
  // The second list names the members whose strings are kept whole; here and for domains that is
  // every member.
  static const MemberKeys keys({"ipv4AddrLow", "ipv4AddrHigh"}, {"ipv4AddrLow", "ipv4AddrHigh"});
  return keys;
}

const MemberKeys& DomainEntryKeys() {
  static const MemberKeys keys({"Name"}, {"Name"});
  return keys;
}

const MemberKeys& PayloadEntryKeys() {
  // The order is relied on by ReadPayloadHeader, which uses slots 0 to 4, and by kPatternSlot,
  // which puts b0 to b15 in slots 5 to 20.
  static const MemberKeys keys([] {
    std::vector<std::string> names = {"Offset", "Depth", "Ctrl", "Calc", "Size"};
    for (int i = 0; i < kMaxPayloadPatternBytes; ++i) names.push_back("b" + std::to_string(i));
    return names;
  }());
  return keys;
}

namespace {

// Reads bytes until the first member that fails; the rest stay zero. A
// byte that went into the entry as it was parsed is there already.
bool ReadMacBytes(const MemberCapture& members, const MemberKeys& keys, size_t first,
                  const EntryField& field, uint8_t* out, ProblemRecorder* problems) {
  for (size_t i = 0; i < 6; ++i) {
    if (members.Stored(first + i)) continue;
    const rapidjson::Value* value = members.Find(first + i);
    if (value == nullptr || !value->IsUint()) {
      problems->Failed(keys.Name(first + i), JsonTest::kU32, members.Raw(first + i),
                       ReadConsequence::kMacBytesLeftZero, field.readError, 6 - i);
      // Later bytes may already be in the entry from parsing, so they are cleared explicitly. If
      // the third byte fails (i = 2), bytes 0 and 1 stay and the last 4 become zero.
      std::memset(out + i, 0, 6 - i);
      return false;
    }
    // A number that is too large is passed to the recorder but does not fail the member: 300 is
    // stored as 44, its low 8 bits.
    problems->CheckFits(keys.Name(first + i), value->GetUint(), 8);
    out[i] = static_cast<uint8_t>(value->GetUint());
  }
  return true;
}

bool ReadNumber(const MemberCapture& members, const MemberKeys& keys, size_t slot,
                const EntryField& field, uint8_t* out, ProblemRecorder* problems) {
  if (members.Stored(slot)) return true;
  const rapidjson::Value* value = members.Find(slot);
  const bool wide = field.kind == JsonFieldKind::kU64;
  if (value == nullptr || !(wide ? value->IsUint64() : value->IsUint())) {
    problems->Failed(keys.Name(slot), wide ? JsonTest::kU64 : JsonTest::kU32, members.Raw(slot),
                     ReadConsequence::kEntrySkipped, field.readError);
    return false;
  }
  const uint64_t number = wide ? value->GetUint64() : value->GetUint();
  // The width is given in bits here and in bytes to the store below. A number that does not fit
  // still counts as read, so the entry is kept.
  problems->CheckFits(keys.Name(slot), number, static_cast<uint8_t>(8 * field.width));
  StoreLittleEndian(number, field.width, out);
  return true;
}

// A failing MAC byte keeps the element; any other failing member skips it.
// When every number went into the entry as it was parsed, the entry is read.
EntryReadResult ReadFields(const MemberCapture& members, const EntryFieldList& list,
                           const EntrySlots& slots, uint8_t* entry, ProblemRecorder* problems) {
  // The copy has to come before the loop: the helpers pass over stored slots and count on their
  // bytes being in `entry` already, and a later copy would overwrite what they read.
  if (members.Placing()) {
    std::memcpy(entry, members.Entry(), slots.keys.EntryBytes());
    // Every placed bit must be set for the shortcut. If one number is missing, the loop below
    // runs, reads that member from its captured value and records its problem if it fails.
    if ((members.StoredSlots() & slots.placed) == slots.placed) return EntryReadResult::kComplete;
  }
  EntryReadResult result = EntryReadResult::kComplete;
  for (size_t i = 0; i < list.count; ++i) {
    const EntryField& field = list.fields[i];
    const size_t slot = slots.firstSlot[i];
    if (field.kind == JsonFieldKind::kMacBytes) {
      if (!ReadMacBytes(members, slots.keys, slot, field, entry + field.offset, problems)) {
        result = EntryReadResult::kKeptWithError;
      }
    } else if (!ReadNumber(members, slots.keys, slot, field, entry + field.offset, problems)) {
      // Stops at the first bad number, so problems of the fields after it are not recorded. A bad
      // MAC byte only lowers the result, and the following fields are still read.
      return EntryReadResult::kSkipped;
    }
  }
  return result;
}

}  // namespace

EntryReadResult ReadMacEntry(const MemberCapture& members, MacEntry* entry,
                             RuleReadContext* context) {
  return ReadFields(members, kMacReadFields, MacSlots(), reinterpret_cast<uint8_t*>(entry),
                    context->problems);
}

EntryReadResult ReadPortEntry(const MemberCapture& members, PortRange* entry,
                              RuleReadContext* context) {
  return ReadFields(members, kPortFields, PortSlots(), reinterpret_cast<uint8_t*>(entry),
                    context->problems);
}

namespace {

// The string of the slot, or null (with its problem recorded) when the
// member is absent, null or no string.
const char* FindText(const MemberCapture& members, size_t slot, const char16_t* message,
                     ProblemRecorder* problems) {
  const rapidjson::Value* value = members.Find(slot);
  if (value == nullptr || !value->IsString()) {
    problems->Failed(members.Keys().Name(slot), JsonTest::kString, members.Raw(slot),
                     ReadConsequence::kEntrySkipped, message);
    return nullptr;
  }
  return members.Text(slot);
}

bool ReadAddress(const MemberCapture& members, size_t slot, const char16_t* message, uint32_t* out,
                 ProblemRecorder* problems) {
  const char* text = FindText(members, slot, message, problems);
  if (text == nullptr) return false;
  // Text that is no address is recorded, yet the result is still true, so the range is kept. Only
  // a missing or non-string member makes the caller skip it.
  if (!ReadDottedQuad(text, out)) problems->NoAddress(members.Keys().Name(slot), text);
  return true;
}

bool ReadPayloadHeader(const MemberCapture& members, PayloadEntry* payload,
                       ProblemRecorder* problems) {
  struct SignedField {
    const char16_t* message;
    uint8_t bits;
  };
  static const SignedField kSigned[] = {
      {u"%u offset field is error\n", 16},
      {u"%u depth field is error\n", 16},
      {u"%u ctrl field is error\n", 8},
      {u"%u calc field is error\n", 8},
  };
  const MemberKeys& keys = members.Keys();
  // The four signed members are checked in slot order, and `payload` is not touched until all have
  // passed.
  int32_t values[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const rapidjson::Value* value = members.Find(i);
    if (value == nullptr || !value->IsInt()) {
      problems->Failed(keys.Name(i), JsonTest::kI32, members.Raw(i), ReadConsequence::kEntrySkipped,
                       kSigned[i].message);
      return false;
    }
    values[i] = value->GetInt();
    problems->CheckFitsSigned(keys.Name(i), values[i], kSigned[i].bits);
  }
  // Narrowing keeps the low bits: an Offset of 40000 becomes -25536, which CheckFitsSigned was
  // given 16 bits to check against.
  payload->offset = static_cast<int16_t>(values[0]);
  payload->depth = static_cast<int16_t>(values[1]);
  payload->ctrl = static_cast<int8_t>(values[2]);
  payload->calc = static_cast<int8_t>(values[3]);
  const rapidjson::Value* size = members.Find(4);
  if (size == nullptr || !size->IsUint()) {
    problems->Failed(keys.Name(4), JsonTest::kU32, members.Raw(4), ReadConsequence::kEntrySkipped,
                     u"%u size field is error\n");
    return false;
  }
  // Like every narrower field, Size keeps the low bits of the number; the cap
  // applies to what the field then holds.
  problems->CheckFits(keys.Name(4), size->GetUint(), 8);
  // Narrowing comes before the cap, and the order matters: 260 becomes 4 and is not capped, while
  // 200 stays 200 and is capped to 16.
  payload->size = static_cast<uint8_t>(size->GetUint());
  if (payload->size > kMaxPayloadPatternBytes) {
    problems->PatternCapped(payload->size);
    payload->size = kMaxPayloadPatternBytes;
  }
  return true;
}

}  // namespace

EntryReadResult ReadIpEntry(const MemberCapture& members, IpRange* range,
                            RuleReadContext* context) {
  // The high address is read only if the low one succeeded, so an element with both members
  // missing records one problem.
  const bool read = ReadAddress(members, 0, u"%u ip address low field is error\n", &range->low,
                                context->problems) &&
                    ReadAddress(members, 1, u"%u ip address high field is error\n", &range->high,
                                context->problems);
  return read ? EntryReadResult::kComplete : EntryReadResult::kSkipped;
}

EntryReadResult ReadPayloadEntry(const MemberCapture& members, PayloadEntry* payload,
                                 RuleReadContext* context) {
  ProblemRecorder* problems = context->problems;
  if (!ReadPayloadHeader(members, payload, problems)) return EntryReadResult::kSkipped;
  const MemberKeys& keys = members.Keys();
  // Only the first `size` pattern members are looked up; any beyond that are ignored without a
  // problem.
  for (uint8_t i = 0; i < payload->size; ++i) {
    const size_t slot = kPatternSlot + i;
    const rapidjson::Value* value = members.Find(slot);
    if (value == nullptr || !value->IsUint()) {
      problems->Failed(keys.Name(slot), JsonTest::kU32, members.Raw(slot),
                       ReadConsequence::kPatternBytesLeftZero, u"%u payload data field is error\n",
                       payload->size - i);
      // `size` keeps its value although the pattern is incomplete: with size 8 and a bad b5, bytes
      // 0 to 4 are read and 3 are reported as left zero.
      return EntryReadResult::kKeptWithError;
    }
    problems->CheckFits(keys.Name(slot), value->GetUint(), 8);
    payload->pattern[i] = static_cast<uint8_t>(value->GetUint());
  }
  return EntryReadResult::kComplete;
}

EntryReadResult ReadDomainEntry(const MemberCapture& members, DomainName* domain,
                                RuleReadContext* context) {
  const char* name = FindText(members, 0, u"%u domain name field is error\n", context->problems);
  if (name == nullptr) return EntryReadResult::kSkipped;
  const size_t length = Utf8ToWide(name, context->wide);
  domain->assign(context->wide->data(), length);
  return EntryReadResult::kComplete;
}

EntryReadResult ReadLogEntry(const MemberCapture& members, LogEntry* entry,
                             RuleReadContext* context) {
  const EntryReadResult read = ReadFields(members, kLogFields, LogSlots(),
                                          reinterpret_cast<uint8_t*>(entry), context->problems);
  // An entry whose numbers failed is dropped before its path is looked at, so a bad path in it is
  // not recorded.
  if (read == EntryReadResult::kSkipped) return read;
  const char* path =
      FindText(members, kLogPathSlot, u"%u process path field is error\n", context->problems);
  if (path == nullptr) return EntryReadResult::kSkipped;
  const size_t length = Utf8ToWide(path, context->wide);
  if (length > kLogPathUnits - 1) context->problems->PathCut(length);
  // At most kLogPathUnits - 1 units are copied, and no terminator is written: the unit after the
  // path stays zero from the fresh entry. A path of 300 units is cut to 263.
  std::memcpy(entry->path, context->wide->data(),
              std::min(length, kLogPathUnits - 1) * sizeof(char16_t));
  return read;
}

namespace {

template <class Entry>
void Truncate(RuleList<Entry>* entries, size_t size) {
  if (size == 0) {
    RuleList<Entry>(entries->get_allocator()).swap(*entries);
  } else {
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(size), entries->end());
  }
}

// The row `I` of the descriptor table in a form that can be picked by its
// index while the parser runs.
template <size_t I>
bool ReadElement(const MemberCapture& members, FilterRule* rule, RuleReadContext* context) {
  const auto& list = std::get<I>(kRuleLists);
  // Read in place into a zeroed entry, which stays when it is kept.
  auto& entries = rule->*list.member;
  // The new entry is value-initialised, which the readers rely on: they leave bytes they could not
  // read untouched. The pointer to it holds only while nothing else is added to this vector.
  entries.emplace_back();
  const EntryReadResult read = list.read(members, &entries.back(), context);
  if (read == EntryReadResult::kSkipped) entries.pop_back();
  // False covers both a dropped entry and one kept with an error, so it does not tell whether the
  // vector grew.
  return read == EntryReadResult::kComplete;
}

template <size_t... I>
constexpr std::array<ListReading, kRuleListCount> MakeListReadings(std::index_sequence<I...>) {
  // Expands to one row per index, in the order of kRuleLists. The lambdas capture nothing and find
  // their vector through I, so a row needs no state of its own.
  return {{{std::get<I>(kRuleLists).key.data(), std::get<I>(kRuleLists).readError,
            std::get<I>(kRuleLists).keys, &ReadElement<I>,
            [](const FilterRule& rule) { return (rule.*std::get<I>(kRuleLists).member).size(); },
            [](FilterRule* rule, size_t size) {
              Truncate(&(rule->*std::get<I>(kRuleLists).member), size);
            },
            [](FilterRule* rule, size_t count) {
              (rule->*std::get<I>(kRuleLists).member).reserve(count);
            }}...}};
}

constexpr std::array<ListReading, kRuleListCount> kListReadings =
    MakeListReadings(std::make_index_sequence<kRuleListCount>());

}  // namespace

// The index is not checked and must be below kRuleListCount.
const ListReading& RuleListReading(size_t index) { return kListReadings[index]; }

const MemberKeys& RuleMemberKeys() {
  static const MemberKeys keys([] {
    std::vector<std::string> names;
    // Scalar names come first, so the list with index i has the slot number of scalar fields plus
    // i.
    for (const RuleScalarField& field : kRuleScalarFields) names.push_back(field.key);
    for (const ListReading& list : kListReadings) names.push_back(list.key);
    return names;
  }());
  return keys;
}
