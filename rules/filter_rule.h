// The in-memory filter rule and rule set that the JSON reader and writer,
// the packer and the packed reader share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/VykTypes.h"
#include "abi/ip_range.h"
#include "abi/log_entry.h"
#include "abi/mac_entry.h"
#include "abi/payload_entry.h"
#include "abi/port_range.h"

constexpr size_t kMaxRuleListEntries = 128;  // in each of the six lists
constexpr size_t kMaxDomainUnits = 128;      // UTF-16 code units
constexpr uint64_t kFilterRuleSetVersion = 2;
constexpr uint16_t kDefaultDnsPort = 53;

struct FilterRule {
  uint16_t action = 0;
  uint8_t direction = 0;
  uint16_t ethernet = 0;
  uint16_t protocol = 0;
  std::vector<MacEntry> macs;
  std::vector<IpRange> ips;
  std::vector<PortRange> ports;
  std::vector<PayloadEntry> payloads;
  std::vector<std::u16string> domains;
  std::vector<LogEntry> logs;
  uint64_t liFlow = 0;
  uint8_t mid = 0;
  uint32_t id = 0;
  uint32_t priority = 0;
  uint8_t perSeconds = 0;
  uint8_t cntInTime = 0;
  uint16_t dnsPort = 0;
};

// Every rule is a separate record owned by its list; a null entry stands for
// a missing rule, which validation removes.
using FilterRuleList = std::vector<std::unique_ptr<FilterRule>>;

struct FilterRuleSet {
  uint64_t version = kFilterRuleSetVersion;
  uint8_t reserved[8] = {};
  FilterRuleList rules;
};

// A fresh rule: everything zero and empty, DnsPort 53. (The JSON reader
// starts from a plain FilterRule instead, since it reads "DnsPort".)
std::unique_ptr<FilterRule> MakeFreshFilterRule();

// Destroys every rule of the list and empties it. E_INVALIDARG without a list.
vyk::HResult ReleaseFilterRulesEx(FilterRuleList* rules);
// Releases the rules of the set and keeps its Version, so it can be refilled.
vyk::HResult ReleaseFilterRules(FilterRuleSet* set);
