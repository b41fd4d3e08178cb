/*
 * Describes the JSON members of rules and their entries as data, so that reader and writer can
 * loop over tables instead of naming each member in code. A row for a MAC, port or log entry gives
 * the key, the byte offset and width in the struct, the kind of value and the message for a failed
 * read. The scalar members of a rule go through a getter and setter pair instead of an offset. The
 * order of the rows is part of the behaviour, because members are handled in table order.
 */
#include "rules/rule_json_fields.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Short names that keep the rows below readable; they must be constants, since VYK_FIELD computes
// a width from the kind at compile time.
constexpr JsonFieldKind kU32 = JsonFieldKind::kU32;
constexpr JsonFieldKind kU64 = JsonFieldKind::kU64;
constexpr JsonFieldKind kMac = JsonFieldKind::kMacBytes;

// Takes offset and width from the struct itself, so a row follows its member when the layout
// changes. For a MAC the width is that of one key's byte, 6 / 6 = 1; for other kinds it is the
// whole member, so MacEntry::ip gives 4 / 1 = 4.
#define VYK_FIELD(key, type, member, kind, message) \
  { key, offsetof(type, member), sizeof(type::member) / (kind == kMac ? 6 : 1), kind, message }

// The order decides which failure is met first: a bad "Ip" or "Type" skips the element, while a
// bad byte of a MAC does not.
const EntryField kMacRead[] = {
    VYK_FIELD("Ip", MacEntry, ip, kU32, u"%u ip field is error\n"),
    VYK_FIELD("MacAddress", MacEntry, macAddress, kMac, u"%u mac address field is error\n"),
    VYK_FIELD("Type", MacEntry, type, kU32, u"%u type field is error\n"),
    VYK_FIELD("Dest", MacEntry, destinationMac, kMac, u"%u dest mac field is error\n"),
    VYK_FIELD("Src", MacEntry, sourceMac, kMac, u"%u src mac field is error\n"),
};

// Written order is MacAddress, Ip, Type, Src, Dest. The rows are picked by position from kMacRead,
// so moving or inserting a row there means changing these indexes too, and this table has to stay
// below it.
const EntryField kMacWrite[] = {kMacRead[1], kMacRead[0], kMacRead[2], kMacRead[4], kMacRead[3]};

// Ports are read and written in the same order, so one table serves both directions.
const EntryField kPort[] = {
    VYK_FIELD("localPortLow", PortRange, localLow, kU32, u"%u local port low field is error\n"),
    VYK_FIELD("localPortHigh", PortRange, localHigh, kU32, u"%u local port high field is error\n"),
    VYK_FIELD("remotePortLow", PortRange, remoteLow, kU32, u"%u remote port low field is error\n"),
    VYK_FIELD("remotePortHigh", PortRange, remoteHigh, kU32,
              u"%u remote port high field is error\n"),
};

// "Time" is the only 64-bit member here. "pldSrcIp" refers to a four-byte array, but its width of
// 4 lets it be handled like the uint32_t addresses, because the array holds the address
// little-endian. The path is text and does not fit a row of this kind, so it is handled apart from
// the table.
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

// The getters widen each member to uint64_t so that one function pointer type fits every row of
// kRuleScalarFields.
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

// The casts drop the bits that the member cannot hold, without an error: an Action of 65537
// becomes 1, and a MID of 256 becomes 0. Whoever wants to report such a value must compare it with
// the width in the table before calling the setter.
void SetAction(FilterRule* r, uint64_t v) { r->action = static_cast<uint16_t>(v); }
void SetDirection(FilterRule* r, uint64_t v) { r->direction = static_cast<uint8_t>(v); }
void SetEthernet(FilterRule* r, uint64_t v) { r->ethernet = static_cast<uint16_t>(v); }
void SetProtocol(FilterRule* r, uint64_t v) { r->protocol = static_cast<uint16_t>(v); }
// Needs no cast, as the member holds all 64 bits.
void SetFlow(FilterRule* r, uint64_t v) { r->liFlow = v; }
void SetMid(FilterRule* r, uint64_t v) { r->mid = static_cast<uint8_t>(v); }
void SetId(FilterRule* r, uint64_t v) { r->id = static_cast<uint32_t>(v); }
void SetPriority(FilterRule* r, uint64_t v) { r->priority = static_cast<uint32_t>(v); }
void SetPerSeconds(FilterRule* r, uint64_t v) { r->perSeconds = static_cast<uint8_t>(v); }
void SetCntInTime(FilterRule* r, uint64_t v) { r->cntInTime = static_cast<uint8_t>(v); }
void SetDnsPort(FilterRule* r, uint64_t v) { r->dnsPort = static_cast<uint16_t>(v); }

}  // namespace

// The counts come from the arrays, so a row added to a table is picked up without a second change.
const EntryFieldList kMacReadFields = {kMacRead, sizeof kMacRead / sizeof kMacRead[0]};
const EntryFieldList kMacWriteFields = {kMacWrite, sizeof kMacWrite / sizeof kMacWrite[0]};
const EntryFieldList kPortFields = {kPort, sizeof kPort / sizeof kPort[0]};
const EntryFieldList kLogFields = {kLog, sizeof kLog / sizeof kLog[0]};

// Unlike the entry tables, the widths are typed by hand here and must match the member types in
// FilterRule. The length is fixed in the header as well, so a new member needs a row, a getter and
// setter, and a larger bound in both places.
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

// The key at index i belongs to pattern[i], so the order must stay. A larger
// kMaxPayloadPatternBytes without more keys would leave null pointers at the end.
const char* const kPayloadPatternKeys[kMaxPayloadPatternBytes] = {
    "b0", "b1", "b2",  "b3",  "b4",  "b5",  "b6",  "b7",
    "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"};
