#include "rules/rule_json_fields.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_read_report.h"

namespace {

constexpr JsonFieldKind kU32 = JsonFieldKind::kU32;
constexpr JsonFieldKind kU64 = JsonFieldKind::kU64;
constexpr JsonFieldKind kMac = JsonFieldKind::kMacBytes;

#define VYK_FIELD(key, type, member, kind, message) \
  { key, offsetof(type, member), sizeof(type::member) / (kind == kMac ? 6 : 1), kind, message }

const EntryField kMacRead[] = {
    VYK_FIELD("Ip", MacEntry, ip, kU32, u"%u ip field is error\n"),
    VYK_FIELD("MacAddress", MacEntry, macAddress, kMac, u"%u mac address field is error\n"),
    VYK_FIELD("Type", MacEntry, type, kU32, u"%u type field is error\n"),
    VYK_FIELD("Dest", MacEntry, destinationMac, kMac, u"%u dest mac field is error\n"),
    VYK_FIELD("Src", MacEntry, sourceMac, kMac, u"%u src mac field is error\n"),
};

const EntryField kMacWrite[] = {kMacRead[1], kMacRead[0], kMacRead[2], kMacRead[4], kMacRead[3]};

const EntryField kPort[] = {
    VYK_FIELD("localPortLow", PortRange, localLow, kU32, u"%u local port low field is error\n"),
    VYK_FIELD("localPortHigh", PortRange, localHigh, kU32, u"%u local port high field is error\n"),
    VYK_FIELD("remotePortLow", PortRange, remoteLow, kU32, u"%u remote port low field is error\n"),
    VYK_FIELD("remotePortHigh", PortRange, remoteHigh, kU32,
              u"%u remote port high field is error\n"),
};

const EntryField kLog[] = {
    VYK_FIELD("Ethernet", LogEntry, ethernet, kU32, u"%u ethernet field is error\n"),
    VYK_FIELD("Protocol", LogEntry, protocol, kU32, u"%u protocol field is error\n"),
    VYK_FIELD("DestMac", LogEntry, destinationMac, kMac, u"%u dest mac field is error\n"),
    VYK_FIELD("SrcMac", LogEntry, sourceMac, kMac, u"%u src mac field is error\n"),
    VYK_FIELD("SrcIP", LogEntry, sourceIp, kU32, u"%u src ip field is error\n"),
    VYK_FIELD("DstIP", LogEntry, destinationIp, kU32, u"%u dst ip field is error\n"),
    VYK_FIELD("SrcPort", LogEntry, sourcePort, kU32, u"%u src port field is error\n"),
    VYK_FIELD("DstPort", LogEntry, destinationPort, kU32, u"%u dst port field is error\n"),
    VYK_FIELD("Direction", LogEntry, direction, kU32, u"%u direction field is error\n"),
    VYK_FIELD("MacIndex", LogEntry, macIndex, kU32, u"%u mac rule index field is error\n"),
    VYK_FIELD("IPIndex", LogEntry, ipIndex, kU32, u"%u ip index filed is error\n"),
    VYK_FIELD("PortIndex", LogEntry, portIndex, kU32, u"%u prot index field is error\n"),
    VYK_FIELD("PayLoadIndex", LogEntry, payloadIndex, kU32, u"%u payload index is error\n"),
    VYK_FIELD("DomainIndex", LogEntry, domainIndex, kU32, u"%u domain index field is error\n"),
    VYK_FIELD("Time", LogEntry, time, kU64, u"%u time field is error\n"),
    VYK_FIELD("pldHardwareType", LogEntry, arpHardwareType, kU32,
              u"%u hardware type field is error\n"),
    VYK_FIELD("pldProtocolType", LogEntry, arpProtocolType, kU32,
              u"%u protocol type field is error\n"),
    VYK_FIELD("pldHardwareSize", LogEntry, arpHardwareSize, kU32,
              u"%u hardware size field is error\n"),
    VYK_FIELD("pldProtocolSize", LogEntry, arpProtocolSize, kU32,
              u"%u protocol size field is error\n"),
    VYK_FIELD("pldOpcode", LogEntry, arpOpcode, kU32, u"%u opcode field is error\n"),
    VYK_FIELD("pldSrcIp", LogEntry, arpSourceIp, kU32, u"%u payload src ip field is error\n"),
    VYK_FIELD("pldDestIp", LogEntry, arpDestinationIp, kU32, u"%u payload dst ip field is error\n"),
    VYK_FIELD("pldDestMac", LogEntry, arpDestinationMac, kMac,
              u"%u payload dst mac field is error\n"),
    VYK_FIELD("pldSrcMac", LogEntry, arpSourceMac, kMac, u"%u payload src mac field is error\n"),
    VYK_FIELD("pid", LogEntry, pid, kU32, u"%u pid field error\n"),
};

#undef VYK_FIELD

void StoreLittleEndian(uint64_t value, uint8_t width, uint8_t* out) {
  for (uint8_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t LoadLittleEndian(const uint8_t* in, uint8_t width) {
  uint64_t value = 0;
  for (uint8_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

std::string MacByteKey(const char* prefix, int index) {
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
      if (field.kind == kMac) {
        for (size_t b = 0; b < 6; ++b) {
          steps.push_back({names.size(), field.offset + b, 1, false});
          names.push_back(MacByteKey(field.key, static_cast<int>(b)));
        }
      } else {
        steps.push_back({names.size(), field.offset, field.width, field.kind == kU64});
        names.push_back(field.key);
      }
    }
  }
};

// Made once per list; a list other than the four known ones gets its keys
// made afresh into `scratch`.
const EntryKeys& KeysOf(const EntryFieldList& list, std::unique_ptr<EntryKeys>* scratch);

// The members of one entry object that carry the list's keys, found in one
// walk over its members: per key the first member of that name, as
// FindMember would find it. Entries written by this module name their
// members in list order, so the next key is tried first.
class EntryMembers {
 public:
  EntryMembers(const rapidjson::Value& object, const EntryKeys& keys) : keys_(keys) {
    found_.fill(nullptr);
    if (!object.IsObject()) return;
    size_t expected = 0;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
      const size_t key = KeyIndex(member->name, expected);
      if (key == kNone) continue;
      if (found_[key] == nullptr) found_[key] = &member->value;
      expected = key + 1;
    }
  }

  // The member of key `index` as it stands, or null when it is absent.
  const rapidjson::Value* Raw(size_t index) const { return found_[index]; }

  // The member of key `index`, or null when it is absent or null.
  const rapidjson::Value* Find(size_t index) const {
    const rapidjson::Value* value = found_[index];
    return value == nullptr || value->IsNull() ? nullptr : value;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Keys are a few bytes long: compared in place rather than by a call.
  bool Matches(const rapidjson::Value& name, size_t key) const {
    const std::string& wanted = keys_.names[key];
    if (name.GetStringLength() != wanted.size()) return false;
    const char* text = name.GetString();
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (text[i] != wanted[i]) return false;
    }
    return true;
  }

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

bool ReadU32(const rapidjson::Value* value, uint32_t* out) {
  if (value == nullptr || !value->IsUint()) return false;
  *out = value->GetUint();
  return true;
}

bool ReadU64(const rapidjson::Value* value, uint64_t* out) {
  if (value == nullptr || !value->IsUint64()) return false;
  *out = value->GetUint64();
  return true;
}

// Reads bytes until the first member that fails; the rest stay as they are.
// Returns the index of the failing byte, or 6.
size_t ReadMacBytes(const EntryMembers& members, size_t firstKey, uint8_t* out,
                    RuleReadReport* report, const EntryKeys& keys) {
  for (size_t i = 0; i < 6; ++i) {
    uint32_t value = 0;
    if (!ReadU32(members.Find(firstKey + i), &value)) return i;
    report->CheckFits(keys.names[firstKey + i].c_str(), value, 8);
    out[i] = static_cast<uint8_t>(value);
  }
  return 6;
}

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

uint64_t GetAction(const FilterRule& r) { return r.action; }
uint64_t GetDirection(const FilterRule& r) { return r.direction; }
uint64_t GetEthernet(const FilterRule& r) { return r.ethernet; }
uint64_t GetProtocol(const FilterRule& r) { return r.protocol; }
uint64_t GetFlow(const FilterRule& r) { return r.liFlow; }
uint64_t GetMid(const FilterRule& r) { return r.mid; }
uint64_t GetId(const FilterRule& r) { return r.id; }
uint64_t GetPriority(const FilterRule& r) { return r.priority; }
uint64_t GetPerSeconds(const FilterRule& r) { return r.perSeconds; }
uint64_t GetCntInTime(const FilterRule& r) { return r.cntInTime; }
uint64_t GetDnsPort(const FilterRule& r) { return r.dnsPort; }

void SetAction(FilterRule* r, uint64_t v) { r->action = static_cast<uint16_t>(v); }
void SetDirection(FilterRule* r, uint64_t v) { r->direction = static_cast<uint8_t>(v); }
void SetEthernet(FilterRule* r, uint64_t v) { r->ethernet = static_cast<uint16_t>(v); }
void SetProtocol(FilterRule* r, uint64_t v) { r->protocol = static_cast<uint16_t>(v); }
void SetFlow(FilterRule* r, uint64_t v) { r->liFlow = v; }
void SetMid(FilterRule* r, uint64_t v) { r->mid = static_cast<uint8_t>(v); }
void SetId(FilterRule* r, uint64_t v) { r->id = static_cast<uint32_t>(v); }
void SetPriority(FilterRule* r, uint64_t v) { r->priority = static_cast<uint32_t>(v); }
void SetPerSeconds(FilterRule* r, uint64_t v) { r->perSeconds = static_cast<uint8_t>(v); }
void SetCntInTime(FilterRule* r, uint64_t v) { r->cntInTime = static_cast<uint8_t>(v); }
void SetDnsPort(FilterRule* r, uint64_t v) { r->dnsPort = static_cast<uint16_t>(v); }

}  // namespace

const EntryFieldList kMacReadFields = {kMacRead, sizeof kMacRead / sizeof kMacRead[0]};
const EntryFieldList kMacWriteFields = {kMacWrite, sizeof kMacWrite / sizeof kMacWrite[0]};
const EntryFieldList kPortFields = {kPort, sizeof kPort / sizeof kPort[0]};
const EntryFieldList kLogFields = {kLog, sizeof kLog / sizeof kLog[0]};

const RuleScalarField kRuleScalarFields[11] = {
    {"Action", kU32, 2, u"%u action of filter rule is error\n", GetAction, SetAction},
    {"Direction", kU32, 1, u"%u direction of filter rule error\n", GetDirection, SetDirection},
    {"Ethernet", kU32, 2, u"%u ethernet of filter rule is error\n", GetEthernet, SetEthernet},
    {"Protocol", kU32, 2, u"%u protocal of filter rule is error\n", GetProtocol, SetProtocol},
    {"liFlow", kU64, 8, u"%u flow of filter rule is error\n", GetFlow, SetFlow},
    {"MID", kU32, 1, u"%u mid of filter rule is error\n", GetMid, SetMid},
    {"ID", kU32, 4, u"%u id of filter rule is error\n", GetId, SetId},
    {"Priority", kU32, 4, u"%u proiority of filter rule is error\n", GetPriority, SetPriority},
    {"PerSeconds", kU32, 1, u"%u per seconds of filter rule is error\n", GetPerSeconds,
     SetPerSeconds},
    {"CntInTime", kU32, 1, u"%u count in time filter rule is error\n", GetCntInTime, SetCntInTime},
    {"DnsPort", kU32, 2, u"%u dns port field is error\n", GetDnsPort, SetDnsPort},
};

namespace {

const EntryKeys& KeysOf(const EntryFieldList& list, std::unique_ptr<EntryKeys>* scratch) {
  static const EntryKeys mac(kMacReadFields);
  static const EntryKeys macWrite(kMacWriteFields);
  static const EntryKeys port(kPortFields);
  static const EntryKeys log(kLogFields);
  if (list.fields == kMacReadFields.fields) return mac;
  if (list.fields == kMacWriteFields.fields) return macWrite;
  if (list.fields == kPortFields.fields) return port;
  if (list.fields == kLogFields.fields) return log;
  *scratch = std::make_unique<EntryKeys>(list);
  return **scratch;
}

}  // namespace

namespace {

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
  std::unique_ptr<EntryKeys> scratch;
  const EntryKeys& keys = KeysOf(list, &scratch);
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
        ReportFailed(report, members, keys, key + failed, JsonTest::kU32,
                     ReadConsequence::kMacBytesLeftZero, field.readError, 6 - failed);
        result = EntryReadResult::kKeptWithError;
      }
    } else if (!ReadNumber(members, key, field, out, report, keys)) {
      ReportFailed(report, members, keys, key, field.kind == kU64 ? JsonTest::kU64 : JsonTest::kU32,
                   ReadConsequence::kEntrySkipped, field.readError, 0);
      return EntryReadResult::kSkipped;
    }
  }
  return result;
}

template <class Stream>
void WriteEntryFields(rapidjson::Writer<Stream>* writer, const EntryFieldList& list,
                      const uint8_t* entry) {
  std::unique_ptr<EntryKeys> scratch;
  const EntryKeys& keys = KeysOf(list, &scratch);
  for (const EntryKeys::WriteStep& step : keys.steps) {
    const std::string& name = keys.names[step.key];
    writer->Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    const uint64_t value = LoadLittleEndian(entry + step.offset, step.width);
    if (step.wide) {
      writer->Uint64(value);
    } else {
      writer->Uint(static_cast<uint32_t>(value));
    }
  }
}

template void WriteEntryFields(RuleJsonWriter*, const EntryFieldList&, const uint8_t*);
template void WriteEntryFields(rapidjson::Writer<json::TextBlockBuffer>*, const EntryFieldList&,
                               const uint8_t*);

const char* const kPayloadPatternKeys[kMaxPayloadPatternBytes] = {
    "b0", "b1", "b2",  "b3",  "b4",  "b5",  "b6",  "b7",
    "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"};

namespace {

// The pattern index that a member name spells exactly ("b7", "b12"; not
// "b07"), or -1.
int PatternIndex(const rapidjson::Value& name) {
  const char* text = name.GetString();
  const rapidjson::SizeType length = name.GetStringLength();
  if (length < 2 || length > 3 || text[0] != 'b') return -1;
  for (rapidjson::SizeType i = 1; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
  }
  if (length == 3 && text[1] == '0') return -1;
  const int index = length == 2 ? text[1] - '0' : (text[1] - '0') * 10 + (text[2] - '0');
  return index < kMaxPayloadPatternBytes ? index : -1;
}

}  // namespace

void FindPayloadPatternMembers(const rapidjson::Value& object,
                               const rapidjson::Value* found[kMaxPayloadPatternBytes]) {
  bool seen[kMaxPayloadPatternBytes] = {};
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
