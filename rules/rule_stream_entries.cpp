/*
 * Turns the captured members of one list element into an entry of a FilterRule and describes the
 * six lists to the streaming reader. The key tables fix the slot under which a MemberCapture holds
 * a member, and the read functions look members up by that slot, so name order and slot numbers
 * have to agree. A read function tests members in a fixed order, records the first failure of a
 * step, and then either drops the element or keeps it with zero bytes. kStreamLists binds names,
 * read function and vector operations together for each list, and RuleMemberKeys puts the list
 * names after the scalar ones.
 */
#include "rules/rule_stream_entries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "log/text_convert.h"
#include "rules/dotted_quad.h"
#include "rules/rule_json_fields.h"

namespace {

// The names of an entry stored as plain little-endian bytes, MAC fields
// spread into their six byte names; firstSlot[i] is where field i's names
// begin. `extra` names follow the fields' names.
struct EntrySlots {
  // `extra` names are strings kept whole.
  EntrySlots(const EntryFieldList& list, std::vector<std::string> extra)
      : keys(Names(list, &firstSlot, extra), extra) {}

  // Fills `first` while it builds the names: a MAC field followed by a number gives first = {0,
  // 6}, since the MAC takes slots 0 to 5. The extra names come last, so they do not shift a
  // field's slot.
  static std::vector<std::string> Names(const EntryFieldList& list, std::vector<size_t>* first,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> names;
    for (size_t i = 0; i < list.count; ++i) {
      const EntryField& field = list.fields[i];
      first->push_back(names.size());
      if (field.kind == JsonFieldKind::kMacBytes) {
        // A MAC field with key K yields K0 to K5, one name per byte.
        for (char b = '0'; b < '6'; ++b) names.push_back(std::string(field.key) + b);
      } else {
        names.push_back(field.key);
      }
    }
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
  }

  // Must stay declared before keys: members are initialised in declaration order, and the
  // initialiser of keys writes into this vector through Names.
  std::vector<size_t> firstSlot;
  MemberKeys keys;
};

// Built on the first call and kept until the program ends, which matters because a MemberCapture
// holds a pointer to the keys it was given.
const EntrySlots& MacSlots() {
  static const EntrySlots slots(kMacReadFields, {});
  return slots;
}
const EntrySlots& PortSlots() {
  static const EntrySlots slots(kPortFields, {});
  return slots;
}
const EntrySlots& LogSlots() {
  static const EntrySlots slots(kLogFields, {"path"});
  return slots;
}
// The slot of "path", the extra name after those of kLogFields. It has to equal the number of
// names that list yields, a MAC field counting as six, so a change to kLogFields must be matched
// here.
constexpr size_t kLogPathSlot = 45;

// Both names keep their text, because the address is parsed from the string itself. ReadIpRange
// relies on low being slot 0 and high slot 1.
const MemberKeys& IpKeys() {
  static const MemberKeys keys({"ipv4AddrLow", "ipv4AddrHigh"}, {"ipv4AddrLow", "ipv4AddrHigh"});
  return keys;
}
const MemberKeys& DomainKeys() {
  static const MemberKeys keys({"Name"}, {"Name"});
  return keys;
}

// Pattern byte i is found at slot 5 + i, so a name added before "b0" has to move this constant
// too.
constexpr size_t kPatternSlot = 5;  // "b0"; "Offset" to "Size" come first
// No name keeps its text here: a string under one of them fails the number test by its class
// alone. Five names plus the pattern bytes must fit into MemberKeys::kMaxSlots.
const MemberKeys& PayloadKeys() {
  static const MemberKeys keys([] {
    std::vector<std::string> names = {"Offset", "Depth", "Ctrl", "Calc", "Size"};
    for (int i = 0; i < kMaxPayloadPatternBytes; ++i) names.push_back("b" + std::to_string(i));
    return names;
  }());
  return keys;
}

// kKeptWithError stores the entry and still makes the read function return false, so the rule's
// result reports the failure although the element is there.
enum class EntryRead { kComplete, kKeptWithError, kSkipped };

// Writes the low `width` bytes, lowest first, and drops the higher ones: 70000 (0x11170) with
// width 2 becomes 70 11, which reads back as 4464.
void StoreLittleEndian(uint64_t value, uint8_t width, uint8_t* out) {
  for (uint8_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads bytes until the first member that fails; the rest stay zero.
bool ReadMacBytes(const MemberCapture& members, const MemberKeys& keys, size_t first,
                  const EntryField& field, uint8_t* out, ProblemRecorder* problems) {
  // If byte 4 fails, bytes 0 to 3 are already stored, bytes 4 and 5 keep the zeros of the caller's
  // entry, and 6 - 4 = 2 is recorded as the number of bytes left.
  for (size_t i = 0; i < 6; ++i) {
    const rapidjson::Value* value = members.Find(first + i);
    if (value == nullptr || !value->IsUint()) {
      // Find gives null for an absent member and for a null value alike; Raw still hands over the
      // null value, so the record can tell the two cases apart.
      problems->Failed(keys.Name(first + i), JsonTest::kU32, members.Raw(first + i),
                       ReadConsequence::kMacBytesLeftZero, field.readError, 6 - i);
      return false;
    }
    problems->CheckFits(keys.Name(first + i), value->GetUint(), 8);
    out[i] = static_cast<uint8_t>(value->GetUint());
  }
  return true;
}

// Reads one number by the field's kind: kU64 accepts an unsigned 64-bit value, other kinds an
// unsigned 32-bit one. Negative numbers, fractions and strings fail the test, and nothing is
// written to `out` then.
bool ReadNumber(const MemberCapture& members, const MemberKeys& keys, size_t slot,
                const EntryField& field, uint8_t* out, ProblemRecorder* problems) {
  const rapidjson::Value* value = members.Find(slot);
  const bool wide = field.kind == JsonFieldKind::kU64;
  if (value == nullptr || !(wide ? value->IsUint64() : value->IsUint())) {
    problems->Failed(keys.Name(slot), wide ? JsonTest::kU64 : JsonTest::kU32, members.Raw(slot),
                     ReadConsequence::kEntrySkipped, field.readError);
    return false;
  }
  const uint64_t number = wide ? value->GetUint64() : value->GetUint();
  // A number too large for its field is not an error: it is reported to a collecting recorder and
  // then cut. A field of 8 bytes gives 64 bits, for which CheckFits has nothing to report.
  problems->CheckFits(keys.Name(slot), number, static_cast<uint8_t>(8 * field.width));
  StoreLittleEndian(number, field.width, out);
  return true;
}

// A failing MAC byte keeps the element; any other failing member skips it.
EntryRead ReadFields(const MemberCapture& members, const EntryFieldList& list,
                     const EntrySlots& slots, uint8_t* entry, ProblemRecorder* problems) {
  EntryRead result = EntryRead::kComplete;
  for (size_t i = 0; i < list.count; ++i) {
    const EntryField& field = list.fields[i];
    const size_t slot = slots.firstSlot[i];
    if (field.kind == JsonFieldKind::kMacBytes) {
      if (!ReadMacBytes(members, slots.keys, slot, field, entry + field.offset, problems)) {
        // Reading goes on after a bad MAC, so later fields are still filled in, and one of them
        // can still turn the result into kSkipped.
        result = EntryRead::kKeptWithError;
      }
    } else if (!ReadNumber(members, slots.keys, slot, field, entry + field.offset, problems)) {
      // Members after the failing one are not looked at, so a skipped element records no problems
      // for them.
      return EntryRead::kSkipped;
    }
  }
  return result;
}

// The entry is filled as raw bytes at the offsets of the field list, so `list` must describe this
// very Entry type. It starts out zeroed, which is what the unread MAC bytes rely on.
template <class Entry>
bool ReadTableEntry(const MemberCapture& members, const EntryFieldList& list,
                    const EntrySlots& slots, std::vector<Entry>* out, ProblemRecorder* problems) {
  Entry entry{};
  const EntryRead read = ReadFields(members, list, slots, reinterpret_cast<uint8_t*>(&entry),
                                    problems);
  if (read != EntryRead::kSkipped) out->push_back(entry);
  // False also for an entry that was just stored with an incomplete MAC.
  return read == EntryRead::kComplete;
}

bool ReadMac(const MemberCapture& members, FilterRule* rule, const ElementReading& reading) {
  return ReadTableEntry(members, kMacReadFields, MacSlots(), &rule->macs, reading.problems);
}

bool ReadPort(const MemberCapture& members, FilterRule* rule, const ElementReading& reading) {
  return ReadTableEntry(members, kPortFields, PortSlots(), &rule->ports, reading.problems);
}

// The string of the slot, or null (with its problem recorded) when the
// member is absent, null or no string.
const char* FindText(const MemberCapture& members, const MemberKeys& keys, size_t slot,
                     const char16_t* message, ProblemRecorder* problems) {
  // The type test must come before Text is used: the kept text of a slot is not cleared between
  // elements, so without a string value it could belong to an earlier one.
  const rapidjson::Value* value = members.Find(slot);
  if (value == nullptr || !value->IsString()) {
    problems->Failed(keys.Name(slot), JsonTest::kString, members.Raw(slot),
                     ReadConsequence::kEntrySkipped, message);
    return nullptr;
  }
  return members.Text(slot);
}

bool ReadAddress(const MemberCapture& members, size_t slot, const char16_t* message,
                 uint32_t* out, ProblemRecorder* problems) {
  const char* text = FindText(members, IpKeys(), slot, message, problems);
  if (text == nullptr) return false;
  // A string that is no dotted quad is recorded but does not fail the element; only a missing or
  // non-string member does.
  if (!ReadDottedQuad(text, out)) problems->NoAddress(IpKeys().Name(slot), text);
  return true;
}

bool ReadIpRange(const MemberCapture& members, FilterRule* rule, const ElementReading& reading) {
  IpRange range{};
  // The low address is read first, and the || stops there on failure, so an element with two bad
  // members records the low one alone.
  if (!ReadAddress(members, 0, u"%u ip address low field is error\n", &range.low,
                   reading.problems) ||
      !ReadAddress(members, 1, u"%u ip address high field is error\n", &range.high,
                   reading.problems)) {
    return false;
  }
  rule->ips.push_back(range);
  return true;
}

// Reads slots 0 to 4 in order and stops at the first member that fails. The four signed fields are
// written once all of them have passed.
bool ReadPayloadHeader(const MemberCapture& members, PayloadEntry* payload,
                       ProblemRecorder* problems) {
  struct SignedField {
    const char16_t* message;
    uint8_t bits;
  };
  // Indexed by slot, so the rows must keep the order of the first four names in PayloadKeys. The
  // bits are the widths of the fields the values are cast to below.
  static const SignedField kSigned[] = {
      {u"%u offset field is error\n", 16},
      {u"%u depth field is error\n", 16},
      {u"%u ctrl field is error\n", 8},
      {u"%u calc field is error\n", 8},
  };
  const MemberKeys& keys = PayloadKeys();
  int32_t values[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const rapidjson::Value* value = members.Find(i);
    if (value == nullptr || !value->IsInt()) {
      problems->Failed(keys.Name(i), JsonTest::kI32, members.Raw(i),
                       ReadConsequence::kEntrySkipped, kSigned[i].message);
      return false;
    }
    values[i] = value->GetInt();
    problems->CheckFitsSigned(keys.Name(i), values[i], kSigned[i].bits);
  }
  // The casts keep the low bits: an Offset of 40000 becomes -25536, and a Ctrl of 200 becomes -56.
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
  // A Size of 300 is stored as 44 and one of 256 as 0, in which case no pattern byte is read.
  payload->size = static_cast<uint8_t>(size->GetUint());
  if (payload->size > kMaxPayloadPatternBytes) {
    problems->PatternCapped(payload->size);
    payload->size = kMaxPayloadPatternBytes;
  }
  return true;
}

bool ReadPayload(const MemberCapture& members, FilterRule* rule, const ElementReading& reading) {
  PayloadEntry payload{};
  if (!ReadPayloadHeader(members, &payload, reading.problems)) return false;
  const MemberKeys& keys = PayloadKeys();
  bool complete = true;
  // Size has been capped by now, which keeps both the index into pattern and the slot within
  // range. Pattern members beyond Size are ignored, whatever they hold.
  for (uint8_t i = 0; i < payload.size; ++i) {
    const size_t slot = kPatternSlot + i;
    const rapidjson::Value* value = members.Find(slot);
    if (value == nullptr || !value->IsUint()) {
      // With Size 4 and a bad "b1", pattern[0] stays, the other bytes remain zero, and 4 - 1 = 3
      // is recorded. The payload is still stored with its full size.
      reading.problems->Failed(keys.Name(slot), JsonTest::kU32, members.Raw(slot),
                               ReadConsequence::kPatternBytesLeftZero,
                               u"%u payload data field is error\n", payload.size - i);
      complete = false;
      break;
    }
    reading.problems->CheckFits(keys.Name(slot), value->GetUint(), 8);
    payload.pattern[i] = static_cast<uint8_t>(value->GetUint());
  }
  rule->payloads.push_back(payload);
  return complete;
}

bool ReadDomain(const MemberCapture& members, FilterRule* rule, const ElementReading& reading) {
  const char* name =
      FindText(members, DomainKeys(), 0, u"%u domain name field is error\n", reading.problems);
  if (name == nullptr) return false;
  // The conversion buffer is shared by all texts of a read, so the result is copied into the rule
  // before the next conversion overwrites it.
  const size_t length = Utf8ToWide(name, reading.wide);
  rule->domains.emplace_back(reading.wide->data(), length);
  return true;
}

bool ReadLog(const MemberCapture& members, FilterRule* rule, const ElementReading& reading) {
  const EntrySlots& slots = LogSlots();
  LogEntry entry{};
  const EntryRead read = ReadFields(members, kLogFields, slots,
                                    reinterpret_cast<uint8_t*>(&entry), reading.problems);
  // A skipped entry returns before its path is tested, so a bad path is not recorded on top of the
  // bad number.
  if (read == EntryRead::kSkipped) return false;
  const char* path = FindText(members, slots.keys, kLogPathSlot,
                              u"%u process path field is error\n", reading.problems);
  if (path == nullptr) return false;
  const size_t length = Utf8ToWide(path, reading.wide);
  if (length > kLogPathUnits - 1) reading.problems->PathCut(length);
  // Copies at most kLogPathUnits - 1 units. The entry was zeroed, so the last unit stays zero and
  // ends even a path that was cut.
  std::memcpy(entry.path, reading.wide->data(),
              std::min(length, kLogPathUnits - 1) * sizeof(char16_t));
  rule->logs.push_back(entry);
  return read == EntryRead::kComplete;
}

template <class Entry>
void Truncate(std::vector<Entry>* entries, size_t size) {
  // Erasing would keep the vector's capacity; swapping with an empty vector gives the memory back.
  // `size` must not exceed the present number of entries, since the erase starts at that position.
  if (size == 0) {
    std::vector<Entry>().swap(*entries);
  } else {
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(size), entries->end());
  }
}

// The member pointer is a template argument so that the lambdas can name the list without
// capturing it; a lambda with captures would not convert to the plain function pointers of
// StreamList.
template <class Entry, std::vector<Entry> FilterRule::*kList>
constexpr StreamList MakeList(const char* key, const char16_t* message, const MemberKeys& (*keys)(),
                          bool (*read)(const MemberCapture&, FilterRule*, const ElementReading&)) {
  return {key,
          message,
          keys,
          read,
          [](const FilterRule& rule) { return (rule.*kList).size(); },
          [](FilterRule* rule, size_t size) { Truncate(&(rule->*kList), size); },
          [](FilterRule* rule, size_t count) { (rule->*kList).reserve(count); }};
}

// StreamList takes functions returning the keys rather than the keys themselves, so a table is
// built when it is first asked for and not while kStreamLists is set up.
const MemberKeys& MacKeys() { return MacSlots().keys; }
const MemberKeys& PortKeys() { return PortSlots().keys; }
const MemberKeys& LogKeys() { return LogSlots().keys; }

}  // namespace

// The order is the reading order and also gives the slots: entry i belongs to slot kFirstListSlot
// + i of a rule object.
const StreamList kStreamLists[kStreamListCount] = {
    MakeList<MacEntry, &FilterRule::macs>("Macs", u"%u macs field is error\n", MacKeys, ReadMac),
    MakeList<IpRange, &FilterRule::ips>("IPs", u"%u ips fields error\n", IpKeys, ReadIpRange),
    MakeList<PortRange, &FilterRule::ports>("Ports", u"%u ports fields is error\n", PortKeys,
                                            ReadPort),
    MakeList<PayloadEntry, &FilterRule::payloads>("Payloads", u"%u payloads fields is error\n",
                                                  PayloadKeys, ReadPayload),
    MakeList<std::u16string, &FilterRule::domains>(
        "DomainsList", u"%u domains list fields is error\n", DomainKeys, ReadDomain),
    MakeList<LogEntry, &FilterRule::logs>("Logs", u"%u logs fields is error\n", LogKeys, ReadLog),
};

// The scalar names must number exactly kFirstListSlot, or the list names after them would land in
// the wrong slots.
const MemberKeys& RuleMemberKeys() {
  static const MemberKeys keys([] {
    std::vector<std::string> names;
    for (const RuleScalarField& field : kRuleScalarFields) names.push_back(field.key);
    for (const StreamList& list : kStreamLists) names.push_back(list.key);
    return names;
  }());
  return keys;
}
