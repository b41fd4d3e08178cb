/*
 * Builds deterministic sample rules from a seed and turns rule sets into JSON. The rule builder
 * fills its lists with entries from the helpers, the set builder uses each rule's index as its
 * seed, and the JSON wrapper opens an object, writes the version and lets WriteFilterRules add the
 * rules. Equal arguments give equal rules, so a test can rebuild a set to compare against.
 */
#include "tests/rules_support/largest_rules.h"

#include <cstring>

#include "json/json.h"
#include "rules/rule_json_writer.h"

namespace {

// The casts keep the low byte: seed 1000 starts sourceMac at 232 and destinationMac at 184 (3000
// modulo 256).
MacEntry SampleMac(uint32_t seed) {
  MacEntry mac{};
  mac.type = static_cast<uint8_t>(seed);
  for (uint8_t i = 0; i < 6; ++i) {
    mac.sourceMac[i] = static_cast<uint8_t>(seed + i);
    mac.destinationMac[i] = static_cast<uint8_t>(seed * 3 + i);
    mac.macAddress[i] = static_cast<uint8_t>(seed * 7 + i);
  }
  mac.ip = 0x0A000000u + seed;
  return mac;
}

PayloadEntry SamplePayload(uint32_t seed) {
  PayloadEntry payload{};
  // Offsets run from -99 to 0; the remainder is taken unsigned and negated only after the cast to
  // a signed type.
  payload.offset = static_cast<int16_t>(-static_cast<int32_t>(seed % 100));
  payload.depth = static_cast<int16_t>(seed % 1500);
  payload.ctrl = static_cast<int8_t>(seed % 7) - 3;
  payload.calc = static_cast<int8_t>(seed % 5);
  // The + 1 lets both an empty pattern and a completely full one occur; bytes past size stay zero
  // from the initialiser.
  payload.size = static_cast<uint8_t>(seed % (kMaxPayloadPatternBytes + 1));
  for (uint8_t i = 0; i < payload.size; ++i) payload.pattern[i] = static_cast<uint8_t>(seed + 31 * i);
  return payload;
}

LogEntry SampleLog(uint32_t seed) {
  LogEntry log{};
  log.ethernet = 0x0806;
  log.protocol = static_cast<uint16_t>(seed);
  for (uint8_t i = 0; i < 6; ++i) {
    log.destinationMac[i] = static_cast<uint8_t>(seed + i);
    log.sourceMac[i] = static_cast<uint8_t>(seed + 2 * i);
    log.arpSourceMac[i] = static_cast<uint8_t>(seed + 3 * i);
    log.arpDestinationMac[i] = static_cast<uint8_t>(seed + 4 * i);
  }
  log.sourceIp = 0xC0A80000u + seed;
  log.destinationIp = 0xC0A90000u + seed;
  log.sourcePort = 1024 + seed;
  log.destinationPort = 443;
  log.arpHardwareType = 1;
  log.arpProtocolType = 0x0800;
  log.arpHardwareSize = 6;
  log.arpProtocolSize = 4;
  log.arpOpcode = 2;
  SetArpSourceIp(&log, 0x01020304u + seed);
  log.arpDestinationIp = 0x05060708u + seed;
  log.direction = 2;
  log.macIndex = static_cast<uint8_t>(seed);
  log.ipIndex = static_cast<uint8_t>(seed + 1);
  log.portIndex = static_cast<uint8_t>(seed + 2);
  log.payloadIndex = static_cast<uint8_t>(seed + 3);
  log.domainIndex = static_cast<uint8_t>(seed + 4);
  log.time = 0x01D9000000000000ull + seed;
  log.pid = 4000 + seed;
  const std::u16string path = u"C:\\Program Files\\App\\proc" + std::u16string(1, u'a' + seed % 26) + u".exe";
  // Copies no terminator; the zeroed log supplies the zeros after the text.
  std::memcpy(log.path, path.data(), path.size() * sizeof(char16_t));
  return log;
}

}  // namespace

std::unique_ptr<FilterRule> MakeSampleRule(uint32_t seed, size_t entries, uint8_t mid) {
  auto rule = std::make_unique<FilterRule>();
  const uint16_t actions[] = {1, 2, 32};
  rule->action = actions[seed % 3];
  rule->direction = static_cast<uint8_t>(1 + seed % 3);
  rule->ethernet = 0x0800;
  rule->protocol = static_cast<uint16_t>(seed % 2 == 0 ? 6 : 17);
  rule->liFlow = 0x1000000000000000ull + seed;
  rule->mid = mid;
  rule->id = 100000 + seed;
  rule->priority = seed * 10;
  rule->perSeconds = static_cast<uint8_t>(seed);
  // For 128 rules the highest seed is 127, giving 254, which still fits the byte; seed 128 would
  // wrap to 0.
  rule->cntInTime = static_cast<uint8_t>(seed * 2);
  rule->dnsPort = 53;
  for (uint32_t i = 0; i < entries; ++i) {
    // Values of different rules stay apart while a list has at most 1000 entries: seed 2 covers
    // 2000 to 2127 with 128 entries.
    const uint32_t value = seed * 1000 + i;
    rule->macs.push_back(SampleMac(value));
    rule->ips.push_back({0x0A000001u + value, 0x0A000001u + value + i});
    // Ports start between 1 and 60000 and the second is at most 99 higher, so neither passes
    // 65535.
    const uint32_t port = 1 + value % 60000;
    rule->ports.push_back({port, port + i % 100, kNoPort, kNoPort});
    rule->payloads.push_back(SamplePayload(value));
    // Entry 27 gives "hostb-", 28 times "x", then ".example.com". Names differ within a list of
    // 128 but repeat from rule to rule, as the seed plays no part.
    rule->domains.push_back(u"host" + DomainName(1, u'a' + i % 26) + u"-" +
                            DomainName(i % 40 + 1, u'x') + u".example.com");
    rule->logs.push_back(SampleLog(value));
  }
  return rule;
}

FilterRuleSet MakeSampleRuleSet(size_t rules, size_t entries, uint8_t mid) {
  FilterRuleSet set;
  for (size_t i = 0; i < rules; ++i) {
    set.rules.push_back(MakeSampleRule(static_cast<uint32_t>(i), entries, mid));
  }
  return set;
}

FilterRuleSet MakeLargestRuleSet() {
  return MakeSampleRuleSet(kMaxRuleListEntries, kMaxRuleListEntries);
}

std::string RuleSetJson(const FilterRuleSet& set, uint8_t mid) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("Version");
  writer.Uint64(set.version);
  WriteFilterRules(&set, mid, &writer);
  writer.EndObject();
  // Reading up to the terminator loses nothing, since the writer escapes control characters inside
  // strings.
  return buffer.GetString();
}

std::string LargestRuleSetJson() { return RuleSetJson(MakeLargestRuleSet()); }
