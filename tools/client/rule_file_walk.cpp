/*
 * Replays, on parsed JSON, the order in which a rule set is read and records a problem wherever
 * reading would stop, cut a value or store another one. WalkRuleSetJson checks the version and the
 * "Rules" array, then hands each rule to one Walker, which appends to the shared problem list in
 * the order of the walk. In the checks that return a bool, false means that reading of the entry
 * or rule ends there, while a value that is merely cut adds a problem and still gives true.
 * Because a walk stops where the reader stops, one problem can hide later ones in the same rule.
 */
#include "rule_file_walk.h"

#include <cstdint>
#include <limits>

#include "json/json_member.h"
#include "rules/dotted_quad.h"
#include "rules/log_entry.h"
#include "rules/payload_entry.h"
#include "rules/rule_json_fields.h"

namespace toolkit {

namespace {

using Value = rapidjson::Value;

// Room in a packed domain slot: 128 bytes with the final NUL.
constexpr size_t kDomainSlotTextBytes = 127;
// Consequence texts are glued to the end of a problem's sentence, hence the leading semicolon.
constexpr char kSkipped[] = "; the service skips this entry";
constexpr char kRestZero[] = "; the rest of the rule is not read (left zero)";

// Holds only a pointer to the caller's list, so the list must outlive the walker.
class Walker {
 public:
  explicit Walker(ProblemList* problems) : problems_(problems) {}

  void Add(const std::string& pointer, const std::string& text) {
    problems_->push_back({pointer, text});
  }

  // A member of an unsigned class: false (and a problem) when the reader
  // refuses it; a problem too when the field keeps only some of its bits.
  bool CheckUnsigned(const Value& object, const std::string& at, const char* key,
                     JsonFieldKind kind, unsigned widthBytes, const char* consequence) {
    const std::string pointer = at + "/" + key;
    const Value* value = FindJsonMember(object, key);
    const bool wide = kind == JsonFieldKind::kU64;
    // rapidjson's IsUint takes whole numbers from 0 to 4294967295 only, so -1, 5.0 and "5" are all
    // refused for a 32-bit kind.
    if (value == nullptr || !(wide ? value->IsUint64() : value->IsUint())) {
      Add(pointer, std::string(value == nullptr ? "missing or null" : "not") +
                       (value == nullptr ? ""
                        : wide           ? " an unsigned 64-bit integer"
                                         : " an unsigned 32-bit integer") +
                       consequence);
      return false;
    }
    const uint64_t number = wide ? value->GetUint64() : value->GetUint();
    // The width test comes first because shifting a 64-bit value by 64 is undefined. For 300 in a
    // field of one byte, 300 >> 8 is 1, so it does not fit, and the mask 255 leaves 44.
    if (widthBytes < 8 && number >> (8 * widthBytes) != 0) {
      const uint64_t kept = number & ((uint64_t{1} << (8 * widthBytes)) - 1);
      Add(pointer, std::to_string(number) + " does not fit " + std::to_string(8 * widthBytes) +
                       " bits; the service stores " + std::to_string(kept));
    }
    // A cut value still counts as read, so the caller goes on to the next member.
    return true;
  }

  // Works like CheckUnsigned for two's complement fields: false ends the entry, an out-of-range
  // number is only reported.
  bool CheckSigned(const Value& object, const std::string& at, const char* key, unsigned bits) {
    const std::string pointer = at + "/" + key;
    const Value* value = FindJsonMember(object, key);
    if (value == nullptr || !value->IsInt()) {
      Add(pointer,
          std::string(value == nullptr ? "missing or null" : "not a signed 32-bit integer") +
              kSkipped);
      return false;
    }
    const int64_t number = value->GetInt();
    // With 8 bits the limit is 128, so -128 to 127 pass and 128 is reported. The arithmetic is in
    // 64 bits, so that even a limit for 32 bits would not overflow.
    const int64_t limit = int64_t{1} << (bits - 1);
    if (number < -limit || number >= limit) {
      Add(pointer, std::to_string(number) + " does not fit " + std::to_string(bits) +
                       " signed bits; the service keeps only the low bits");
    }
    return true;
  }

  // The entries stored as plain little-endian fields (MAC, port, log).
  bool CheckEntryFields(const Value& element, const std::string& at, const EntryFieldList& list) {
    for (size_t i = 0; i < list.count; ++i) {
      const EntryField& field = list.fields[i];
      // The six bytes of a MAC are separate members, the field's key followed by a digit from 0 to
      // 5. A bad byte ends this inner loop alone: the fields after it are still checked and the
      // entry is kept, whereas a bad plain field makes the whole entry fail.
      if (field.kind == JsonFieldKind::kMacBytes) {
        for (int b = 0; b < 6; ++b) {
          const std::string key = std::string(field.key) + static_cast<char>('0' + b);
          if (!CheckUnsigned(element, at, key.c_str(), JsonFieldKind::kU32, 1,
                             b < 5 ? "; this byte and the ones after it are left zero"
                                   : "; this byte is left zero")) {
            break;
          }
        }
      } else if (!CheckUnsigned(element, at, field.key, field.kind, field.width, kSkipped)) {
        return false;
      }
    }
    return true;
  }

  // Stops at the first address that is no string, so a bad "ipv4AddrLow" leaves "ipv4AddrHigh"
  // unchecked.
  void CheckIpRange(const Value& element, const std::string& at) {
    for (const char* key : {"ipv4AddrLow", "ipv4AddrHigh"}) {
      const Value* text = FindJsonString(element, key);
      if (text == nullptr) {
        Add(at + "/" + key, std::string("missing or not a string") + kSkipped);
        return;
      }
      if (ReadDottedQuad(text->GetString()) == kInvalidDottedQuad &&
          std::string(text->GetString()) != "255.255.255.255") {
        Add(at + "/" + key, "\"" + std::string(text->GetString()) +
                                "\" is no IPv4 address; the service takes it as 255.255.255.255");
      }
    }
  }

  // The members are checked in reading order, and the first one refused ends the entry. Size has
  // to come before the pattern bytes, since it says how many of them to look for.
  void CheckPayload(const Value& element, const std::string& at) {
    for (const char* key : {"Offset", "Depth"})
      if (!CheckSigned(element, at, key, 16)) return;
    for (const char* key : {"Ctrl", "Calc"})
      if (!CheckSigned(element, at, key, 8)) return;
    if (!CheckUnsigned(element, at, "Size", JsonFieldKind::kU32, 4, kSkipped)) return;
    // Read only after the check above has passed, because rapidjson asserts on a missing member or
    // on another type.
    uint32_t size = element["Size"].GetUint();
    // The cap also bounds the loop below: a Size of 20 is reported once and then b0 to b15 are
    // checked, however large the number in the file is. A Size of 0 asks for no bytes.
    if (size > kMaxPayloadPatternBytes) {
      Add(at + "/Size", std::to_string(size) + " is above 16; the service reads 16 pattern bytes");
      size = kMaxPayloadPatternBytes;
    }
    for (uint32_t i = 0; i < size; ++i) {
      const std::string key = "b" + std::to_string(i);
      if (!CheckUnsigned(element, at, key.c_str(), JsonFieldKind::kU32, 1,
                         "; this pattern byte and the ones after it are left zero")) {
        return;
      }
    }
  }

  void CheckDomain(const Value& element, const std::string& at) {
    const Value* name = FindJsonString(element, "Name");
    if (name == nullptr) {
      Add(at + "/Name", std::string("missing or not a string") + kSkipped);
    } else if (name->GetStringLength() > kDomainSlotTextBytes) {
      Add(at + "/Name", std::to_string(name->GetStringLength()) +
                            " bytes of UTF-8; the driver receives only the first 127");
    }
  }

  void CheckLog(const Value& element, const std::string& at) {
    // When a plain field is refused the entry is already skipped, so its path is not looked at.
    if (!CheckEntryFields(element, at, kLogFields)) return;
    const Value* path = FindJsonString(element, "path");
    if (path == nullptr) {
      Add(at + "/path", std::string("missing or not a string") + kSkipped);
    } else if (Utf16Length(path->GetString()) > kLogPathUnits - 1) {
      Add(at + "/path", "longer than 263 characters; the service keeps the first 263");
    }
  }

  // Checks the scalar members first, then the six lists. A refused scalar ends the whole rule, but
  // a refused entry ends only itself, since the entry checks return nothing and the loop over the
  // list goes on.
  void CheckRule(const Value& rule, const std::string& at) {
    if (!rule.IsObject()) {
      Add(at, std::string("not an object; the service reads a rule of zeros") + kRestZero);
      return;
    }
    for (const RuleScalarField& field : kRuleScalarFields) {
      const unsigned width = WidthOf(field);
      if (!CheckUnsigned(rule, at, field.key, field.kind, width, kRestZero)) return;
    }
    struct List {
      const char* key;
      void (Walker::*check)(const Value&, const std::string&);
    };
    // The order of this table is the reading order and must stay so: a missing "Ports" is
    // reported, and "Payloads", "DomainsList" and "Logs" are then passed over. An empty array is
    // fine and lets the walk go on.
    static const List kLists[] = {
        {"Macs", &Walker::CheckMac},           {"IPs", &Walker::CheckIpRange},
        {"Ports", &Walker::CheckPort},         {"Payloads", &Walker::CheckPayload},
        {"DomainsList", &Walker::CheckDomain}, {"Logs", &Walker::CheckLog},
    };
    for (const List& list : kLists) {
      const Value* array = FindJsonArray(rule, list.key);
      if (array == nullptr) {
        Add(at + "/" + list.key,
            std::string("missing or not an array; the lists after it are not read"));
        return;
      }
      for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
        (this->*list.check)((*array)[i], at + "/" + list.key + "/" + std::to_string(i));
      }
    }
  }

 private:
  // The result is dropped because nothing follows the plain fields in such an entry.
  void CheckMac(const Value& element, const std::string& at) {
    CheckEntryFields(element, at, kMacReadFields);
  }
  void CheckPort(const Value& element, const std::string& at) {
    CheckEntryFields(element, at, kPortFields);
  }

  // The bytes that a scalar field of the rule holds, found by storing all
  // ones and reading back what stuck.
  static unsigned WidthOf(const RuleScalarField& field) {
    FilterRule probe;
    field.set(&probe, std::numeric_limits<uint64_t>::max());
    const uint64_t kept = field.get(probe);
    // A 16-bit field reads back 0xFFFF, which is non-zero after shifts by 0 and 8 and zero after
    // 16, so the width is 2. The loop tests the width first to avoid a shift by 64.
    unsigned width = 0;
    while (width < 8 && (kept >> (8 * width)) != 0) ++width;
    return width;
  }

  // UTF-16 code units of a UTF-8 text: one per lead byte, two for 4-byte
  // sequences.
  static size_t Utf16Length(const char* text) {
    size_t units = 0;
    // Read as unsigned bytes, since with a signed char the comparison with 0xF0 could not hold for
    // lead bytes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
      // Bytes of the form 10xxxxxx continue a sequence and add nothing. So C3 A9 counts one unit,
      // and F0 9F 98 80 counts two, a surrogate pair.
      if ((*p & 0xC0) != 0x80) units += (*p >= 0xF0) ? 2 : 1;
    }
    return units;
  }

  ProblemList* problems_;
};

}  // namespace

ProblemList WalkRuleSetJson(const rapidjson::Value& call) {
  ProblemList problems;
  Walker walker(&problems);
  // Members can be looked up only in an object, so anything else ends the walk with a single
  // problem.
  if (!call.IsObject()) {
    walker.Add("", "not a JSON object");
    return problems;
  }
  const Value* version = FindJsonMember(call, "Version");
  // A bad version does not end the walk: the problems of the rules are listed along with it, while
  // a missing "Rules" leaves nothing to walk.
  if (version == nullptr || !version->IsUint64()) {
    walker.Add("/Version", "missing or not an unsigned integer; the service refuses the set");
  } else if (version->GetUint64() != 2) {
    walker.Add("/Version", std::to_string(version->GetUint64()) +
                               " is not 2; the service refuses the whole set");
  }
  const Value* rules = FindJsonArray(call, "Rules");
  if (rules == nullptr) {
    walker.Add("/Rules", "missing or not an array; the service refuses the set");
    return problems;
  }
  for (rapidjson::SizeType i = 0; i < rules->Size(); ++i) {
    walker.CheckRule((*rules)[i], "/Rules/" + std::to_string(i));
  }
  return problems;
}

}  // namespace toolkit
