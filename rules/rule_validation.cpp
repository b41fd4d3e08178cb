#include "rules/rule_validation.h"

#include <exception>
#include <initializer_list>

#include "log/logger.h"
#include "log/message_format.h"
#include "rules/rule_lists.h"

namespace {

// The fixed message of each check, logged with the verdict's four values
// (a format takes those it names).
const char16_t* MessageOf(const RuleVerdict& verdict) {
  switch (verdict.check) {
    case RuleCheck::kPassed:
    case RuleCheck::kMissingRule:
      return nullptr;
    case RuleCheck::kAction:
      return u"invalid action %u of rule\n";
    case RuleCheck::kDirection:
      return u"invalid direction %u of rule\n";
    case RuleCheck::kEntryCount:
      return RuleListCountError(verdict.list);
    case RuleCheck::kIpLowZero:
      return u"invalid low ip(0) of rule\n";
    case RuleCheck::kIpHighZero:
      return u"invalid high ip(0) of rule\n";
    case RuleCheck::kIpLowAboveHigh:
      return u"invalid ip (low ip(%x) > high ip(%x)) of rule\n";
    case RuleCheck::kPortRange:
      return u"invalid port (local port(%u-%u), remote port(%u-%u)) of rule\n";
    case RuleCheck::kDomainLength:
      return u"invalid domain(length %u is > 128) of rule\n";
  }
  return nullptr;
}

// `values` may hold at most four numbers, the size of the verdict's array, since the loop does not
// test the bound. Those not given stay 0, which lets the logging pass all four whatever the check.
RuleVerdict Refused(RuleCheck check, size_t entry = 0,
                    std::initializer_list<uint32_t> values = {}) {
  RuleVerdict verdict;
  verdict.check = check;
  verdict.entry = entry;
  size_t i = 0;
  for (uint32_t value : values) verdict.values[i++] = value;
  return verdict;
}

RuleVerdict CheckCounts(const FilterRule& rule) {
  RuleVerdict verdict;
  ForEachRuleList([&](const auto& list, size_t index) {
    const size_t count = (rule.*list.member).size();
    if (count <= kMaxRuleListEntries) return true;
    verdict = Refused(RuleCheck::kEntryCount, 0, {static_cast<uint32_t>(count)});
    // Refused takes no list, so the index is set afterwards; MessageOf needs it to choose the
    // message.
    verdict.list = index;
    return false;
  });
  return verdict;
}

RuleVerdict CheckIpRange(const IpRange& range, size_t entry) {
  // Zero is tested before the order, so low 5 with high 0 is reported as a zero high bound, not as
  // low above high. A range of one address, low equal to high, passes.
  if (range.low == 0) return Refused(RuleCheck::kIpLowZero, entry);
  if (range.high == 0) return Refused(RuleCheck::kIpHighZero, entry);
  if (range.low > range.high)
    return Refused(RuleCheck::kIpLowAboveHigh, entry, {range.low, range.high});
  return {};
}

bool SideHasNoPort(uint32_t low, uint32_t high) { return low == kNoPort || high == kNoPort; }

bool RangeOrdered(const PortRange& range) {
  return range.localLow <= range.localHigh && range.remoteLow <= range.remoteHigh;
}

// A range needs a port on at least one side. An open upper bound closes the
// side, and bounds beyond kNoPort are cut to it; both changes stay in the rule.
RuleVerdict NormalisePortRange(PortRange* range, size_t entry) {
  // Decided on the bounds as given: local 80 to kNoPort with remote 443 to 443 goes on, because
  // the remote side has both bounds.
  bool accepted = !(SideHasNoPort(range->localLow, range->localHigh) &&
                    SideHasNoPort(range->remoteLow, range->remoteHigh));
  if (accepted) {
    // Has to precede the order test: 80 to kNoPort becomes kNoPort to kNoPort, which counts as
    // ordered.
    if (range->localLow != kNoPort && range->localHigh == kNoPort) range->localLow = kNoPort;
    if (range->remoteLow != kNoPort && range->remoteHigh == kNoPort) range->remoteLow = kNoPort;
    accepted = RangeOrdered(*range);
  }
  if (!accepted) {
    // These are the values after any closing above: local 80 to kNoPort with remote 500 to 400 is
    // reported with kNoPort as the local low.
    return Refused(RuleCheck::kPortRange, entry,
                   {range->localLow, range->localHigh, range->remoteLow, range->remoteHigh});
  }
  // Cutting cannot undo the order just tested, as both ends of a side are cut to the same limit. A
  // refused range has returned by now and keeps its larger bounds.
  for (uint32_t* bound :
       {&range->localLow, &range->localHigh, &range->remoteLow, &range->remoteHigh}) {
    if (*bound > kNoPort) *bound = kNoPort;
  }
  return {};
}

RuleVerdict CheckDomain(const DomainName& domain, size_t entry) {
  if (domain.size() <= kMaxDomainUnits) return {};
  return Refused(RuleCheck::kDomainLength, entry, {static_cast<uint32_t>(domain.size())});
}

}  // namespace

RuleVerdict CheckFilterRule(FilterRule* rule) {
  if (rule == nullptr) return Refused(RuleCheck::kMissingRule);
  if (rule->action != 1 && rule->action != 2 && rule->action != 32) {
    return Refused(RuleCheck::kAction, 0, {rule->action});
  }
  if (rule->direction < 1 || rule->direction > 3) {
    return Refused(RuleCheck::kDirection, 0, {rule->direction});
  }
  RuleVerdict verdict = CheckCounts(*rule);
  // Each loop tests the verdict first, so one refusal ends the later checks. If the second port
  // range is refused, the first is already rewritten and the third untouched; a refusal before the
  // port loop leaves the ports as they were.
  for (size_t i = 0; verdict.Passed() && i < rule->ips.size(); ++i) {
    verdict = CheckIpRange(rule->ips[i], i);
  }
  for (size_t i = 0; verdict.Passed() && i < rule->ports.size(); ++i) {
    verdict = NormalisePortRange(&rule->ports[i], i);
  }
  for (size_t i = 0; verdict.Passed() && i < rule->domains.size(); ++i) {
    verdict = CheckDomain(rule->domains[i], i);
  }
  return verdict;
}

void LogRuleVerdict(const RuleVerdict& verdict) {
  const char16_t* message = MessageOf(verdict);
  if (message == nullptr) return;
  LOG_ERROR(message, verdict.values[0], verdict.values[1], verdict.values[2], verdict.values[3]);
}

std::string RuleVerdictText(const RuleVerdict& verdict) {
  const char16_t* message = MessageOf(verdict);
  if (message == nullptr) return {};
  return MessageText(message,
                     {verdict.values[0], verdict.values[1], verdict.values[2], verdict.values[3]});
}

bool AcceptFilterRule(FilterRule* rule) {
  const RuleVerdict verdict = CheckFilterRule(rule);
  LogRuleVerdict(verdict);
  return verdict.Passed();
}

vyk::HResult ValidateFilterRules(FilterRuleSet* set, FilterRuleList* removed,
                                 std::vector<RuleVerdict>* verdicts) {
  if (set == nullptr || removed == nullptr) return vyk::kE_INVALIDARG;
  if (set->version != kFilterRuleSetVersion) return vyk::kE_FAIL;
  try {
    vyk::HResult result = vyk::kS_OK;
    // Reserve first, so that no rule is ever left half-moved by an exception.
    FilterRuleList kept;
    kept.reserve(set->rules.size());
    // Room for the worst case, every rule refused, added to what the caller's list already holds.
    removed->reserve(removed->size() + set->rules.size());
    if (verdicts != nullptr) verdicts->reserve(verdicts->size() + set->rules.size());
    for (std::unique_ptr<FilterRule>& rule : set->rules) {
      // A null pointer in the set gets kMissingRule and so moves to `removed` as a null entry,
      // without a message.
      const RuleVerdict verdict = CheckFilterRule(rule.get());
      LogRuleVerdict(verdict);
      if (verdicts != nullptr) verdicts->push_back(verdict);
      if (verdict.Passed()) {
        kept.push_back(std::move(rule));
      } else {
        removed->push_back(std::move(rule));
        result = vyk::kS_FALSE;
      }
    }
    // Of rules A, B and C with B refused, the set now holds A and C in that order, `removed` has
    // gained B at its end, and the result is S_FALSE, which is still a success code.
    set->rules = std::move(kept);
    return result;
  } catch (const std::exception&) {
    return vyk::kE_FAIL;
  }
}
