// The in-memory filter rule and rule set that the JSON reader and writer,
// the packer and the packed reader share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "abi/VykTypes.h"
#include "abi/ip_range.h"
#include "abi/log_entry.h"
#include "abi/mac_entry.h"
#include "abi/payload_entry.h"
#include "abi/port_range.h"
#include "platform/request_blocks.h"

constexpr size_t kMaxRuleListEntries = 128;  // in each of the six lists
constexpr size_t kMaxDomainUnits = 128;      // UTF-16 code units
constexpr uint64_t kFilterRuleSetVersion = 2;
constexpr uint16_t kDefaultDnsPort = 53;

// The rule model's blocks come from the memory of the request being served,
// when there is one (platform/request_blocks.h): a set of many thousand
// entries and domain names then leaves nothing in the C runtime's heap.
template <class Entry>
using RuleList = std::vector<Entry, platform::RequestAllocator<Entry>>;
using DomainName =
    std::basic_string<char16_t, std::char_traits<char16_t>, platform::RequestAllocator<char16_t>>;

struct FilterRule {
  uint16_t action = 0;
  uint8_t direction = 0;
  uint16_t ethernet = 0;
  uint16_t protocol = 0;
  RuleList<MacEntry> macs;
  RuleList<IpRange> ips;
  RuleList<PortRange> ports;
  RuleList<PayloadEntry> payloads;
  RuleList<DomainName> domains;
  RuleList<LogEntry> logs;
  uint64_t liFlow = 0;
  uint8_t mid = 0;
  uint32_t id = 0;
  uint32_t priority = 0;
  uint8_t perSeconds = 0;
  uint8_t cntInTime = 0;
  uint16_t dnsPort = 0;

  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block);
};

// Every rule is a separate record owned by its list; a null entry stands for
// a missing rule, which validation removes.
using FilterRuleList = RuleList<std::unique_ptr<FilterRule>>;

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
