/*
 * Compares two rules or rule sets and describes the first mismatch as text, with an empty string
 * meaning equal. A set is checked by version, then rule count, then rule by rule; a rule by its
 * scalars first and its lists afterwards.
 */
#include "tests/rules_support/rule_compare.h"

#include <cstring>

namespace {

// Sizes are compared first, so the loop can index both lists. Results read like "IPs count 2 vs 3"
// or "Macs[3]".
template <class Entry>
std::string EntriesDifference(const char* name, const RuleList<Entry>& a,
                              const RuleList<Entry>& b) {
  if (a.size() != b.size()) {
    return std::string(name) + " count " + std::to_string(a.size()) + " vs " +
           std::to_string(b.size());
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // Compares every byte of the entry, unused ones and padding included, so entries need to be
    // zeroed before they are filled.
    if (std::memcmp(&a[i], &b[i], sizeof(Entry)) != 0) {
      return std::string(name) + "[" + std::to_string(i) + "]";
    }
  }
  return {};
}

std::string ScalarsDifference(const FilterRule& a, const FilterRule& b) {
  struct Field {
    const char* name;
    uint64_t a, b;
  };
  // Widening to uint64_t lets one loop handle all the scalar types. Table order decides which
  // mismatch is reported, for example "Action 1 vs 2".
  const Field fields[] = {
      {"Action", a.action, b.action},         {"Direction", a.direction, b.direction},
      {"Ethernet", a.ethernet, b.ethernet},   {"Protocol", a.protocol, b.protocol},
      {"liFlow", a.liFlow, b.liFlow},         {"MID", a.mid, b.mid},
      {"ID", a.id, b.id},                     {"Priority", a.priority, b.priority},
      {"PerSeconds", a.perSeconds, b.perSeconds}, {"CntInTime", a.cntInTime, b.cntInTime},
      {"DnsPort", a.dnsPort, b.dnsPort},
  };
  for (const Field& field : fields) {
    if (field.a != field.b) {
      return std::string(field.name) + " " + std::to_string(field.a) + " vs " +
             std::to_string(field.b);
    }
  }
  return {};
}

}  // namespace

std::string RuleDifference(const FilterRule& a, const FilterRule& b) {
  std::string difference = ScalarsDifference(a, b);
  if (difference.empty()) difference = EntriesDifference("Macs", a.macs, b.macs);
  if (difference.empty()) difference = EntriesDifference("IPs", a.ips, b.ips);
  if (difference.empty()) difference = EntriesDifference("Ports", a.ports, b.ports);
  if (difference.empty()) difference = EntriesDifference("Payloads", a.payloads, b.payloads);
  if (difference.empty()) difference = EntriesDifference("Logs", a.logs, b.logs);
  // Domains are compared by value as a whole, not bytewise, so the result names no index.
  if (difference.empty() && a.domains != b.domains) difference = "Domains";
  return difference;
}

std::string RuleSetDifference(const FilterRuleSet& a, const FilterRuleSet& b) {
  if (a.version != b.version) return "Version";
  if (a.rules.size() != b.rules.size()) {
    return "rule count " + std::to_string(a.rules.size()) + " vs " + std::to_string(b.rules.size());
  }
  for (size_t i = 0; i < a.rules.size(); ++i) {
    // Two null rules count as equal; one null is reported as missing. Either way nothing null is
    // dereferenced below.
    if (!a.rules[i] || !b.rules[i]) {
      if (a.rules[i] || b.rules[i]) return "rule " + std::to_string(i) + " missing";
      continue;
    }
    const std::string difference = RuleDifference(*a.rules[i], *b.rules[i]);
    if (!difference.empty()) return "rule " + std::to_string(i) + ": " + difference;
  }
  return {};
}
