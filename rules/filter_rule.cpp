#include "rules/filter_rule.h"

#include <new>

#include "log/logger.h"

void* FilterRule::operator new(size_t size) {
  void* block = platform::AllocateBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* FilterRule::operator new(size_t size, const std::nothrow_t&) noexcept {
  return platform::AllocateBlock(size);
}

void FilterRule::operator delete(void* block) { platform::ReleaseBlock(block); }

std::unique_ptr<FilterRule> MakeFreshFilterRule() {
  auto rule = std::make_unique<FilterRule>();
  rule->dnsPort = kDefaultDnsPort;
  return rule;
}

vyk::HResult ReleaseFilterRulesEx(FilterRuleList* rules) {
  if (rules == nullptr) {
    LOG_ERROR(u"%s %u\n", u"ReleaseFilterRulesEx", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  rules->clear();
  return vyk::kS_OK;
}

vyk::HResult ReleaseFilterRules(FilterRuleSet* set) {
  if (set == nullptr) {
    LOG_ERROR(u"%s %u\n", u"ReleaseFilterRules", VYK_LINE);
    return vyk::kE_INVALIDARG;
  }
  // Only the list is emptied; the set itself stays with the caller.
  return ReleaseFilterRulesEx(&set->rules);
}
