#include "rules/rule_validation.h"

#include <exception>

#include "log/logger.h"

namespace {

bool AcceptAction(uint16_t action) {
  if (action == 1 || action == 2 || action == 32) return true;
  LOG_ERROR(u"invalid action %u of rule\n", action);
  return false;
}

bool AcceptDirection(uint8_t direction) {
  if (direction >= 1 && direction <= 3) return true;
  LOG_ERROR(u"invalid direction %u of rule\n", direction);
  return false;
}

bool AcceptCounts(const FilterRule& rule) {
  struct ListCount {
    size_t count;
    const char16_t* message;
  };
  const ListCount lists[] = {
      {rule.macs.size(), u"invalid mac count %u(>128) of rule\n"},
      {rule.ips.size(), u"invalid ip count %u(>128) of rule\n"},
      {rule.ports.size(), u"invalid port count %u(>128) of rule\n"},
      {rule.payloads.size(), u"invalid payload count %u(>128) of rule\n"},
      {rule.domains.size(), u"invalid domain count %u(>128) of rule\n"},
      {rule.logs.size(), u"invalid log count %u(>128) of rule\n"},
  };
  for (const ListCount& list : lists) {
    if (list.count > kMaxRuleListEntries) {
      LOG_ERROR(list.message, static_cast<uint32_t>(list.count));
      return false;
    }
  }
  return true;
}

bool AcceptIpRange(const IpRange& range) {
  if (range.low == 0) {
    LOG_ERROR(u"invalid low ip(0) of rule\n");
    return false;
  }
  if (range.high == 0) {
    LOG_ERROR(u"invalid high ip(0) of rule\n");
    return false;
  }
  if (range.low > range.high) {
    LOG_ERROR(u"invalid ip (low ip(%x) > high ip(%x)) of rule\n", range.low, range.high);
    return false;
  }
  return true;
}

bool SideHasNoPort(uint32_t low, uint32_t high) { return low == kNoPort || high == kNoPort; }

bool RangeOrdered(const PortRange& range) {
  return range.localLow <= range.localHigh && range.remoteLow <= range.remoteHigh;
}

// A range needs a port on at least one side. An open upper bound closes the
// side, and bounds beyond kNoPort are cut to it; both changes stay in the rule.
bool NormalisePortRange(PortRange* range) {
  bool accepted = !(SideHasNoPort(range->localLow, range->localHigh) &&
                    SideHasNoPort(range->remoteLow, range->remoteHigh));
  if (accepted) {
    if (range->localLow != kNoPort && range->localHigh == kNoPort) range->localLow = kNoPort;
    if (range->remoteLow != kNoPort && range->remoteHigh == kNoPort) range->remoteLow = kNoPort;
    accepted = RangeOrdered(*range);
  }
  if (!accepted) {
    LOG_ERROR(u"invalid port (local port(%u-%u), remote port(%u-%u)) of rule\n", range->localLow,
              range->localHigh, range->remoteLow, range->remoteHigh);
    return false;
  }
  for (uint32_t* bound : {&range->localLow, &range->localHigh, &range->remoteLow,
                          &range->remoteHigh}) {
    if (*bound > kNoPort) *bound = kNoPort;
  }
  return true;
}

bool AcceptDomain(const std::u16string& domain) {
  if (domain.size() <= kMaxDomainUnits) return true;
  LOG_ERROR(u"invalid domain(length %u is > 128) of rule\n", static_cast<uint32_t>(domain.size()));
  return false;
}

}  // namespace

bool AcceptFilterRule(FilterRule* rule) {
  if (rule == nullptr) return false;
  if (!AcceptAction(rule->action) || !AcceptDirection(rule->direction) || !AcceptCounts(*rule)) {
    return false;
  }
  for (const IpRange& range : rule->ips) {
    if (!AcceptIpRange(range)) return false;
  }
  for (PortRange& range : rule->ports) {
    if (!NormalisePortRange(&range)) return false;
  }
  for (const std::u16string& domain : rule->domains) {
    if (!AcceptDomain(domain)) return false;
  }
  return true;
}

vyk::HResult ValidateFilterRules(FilterRuleSet* set, FilterRuleList* removed) {
  if (set == nullptr || removed == nullptr) return vyk::kE_INVALIDARG;
  if (set->version != kFilterRuleSetVersion) return vyk::kE_FAIL;
  try {
    vyk::HResult result = vyk::kS_OK;
    // Reserve first, so that no rule is ever left half-moved by an exception.
    FilterRuleList kept;
    kept.reserve(set->rules.size());
    removed->reserve(removed->size() + set->rules.size());
    for (std::unique_ptr<FilterRule>& rule : set->rules) {
      if (AcceptFilterRule(rule.get())) {
        kept.push_back(std::move(rule));
      } else {
        removed->push_back(std::move(rule));
        result = vyk::kS_FALSE;
      }
    }
    set->rules = std::move(kept);
    return result;
  } catch (const std::exception&) {
    return vyk::kE_FAIL;
  }
}
