#include "tools/client/rule_file_check.h"

#include <cstring>
#include <map>
#include <memory>

#include "abi/INfDrvCtrl.h"
#include "abi/domain_slot.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_lists.h"
#include "rules/rule_packing.h"
#include "rules/rule_validation.h"
#include "tools/client/offline_base.h"
#include "tools/client/packed_round_trip.h"
#include "tools/client/read_places.h"
#include "tools/client/rule_file_members.h"
#include "tools/client/rule_set_json.h"
#include "tools/client/stored_texts.h"

namespace toolkit {

namespace {

std::string PortText(const PortRange& range) {
  auto side = [](uint32_t low, uint32_t high) {
    return std::to_string(low) + "-" + std::to_string(high);
  };
  return "local " + side(range.localLow, range.localHigh) + ", remote " +
         side(range.remoteLow, range.remoteHigh);
}

constexpr const RuleListDescriptor<PortRange>& kPortList =
    std::get<RuleListDescriptor<PortRange>>(kRuleLists);
constexpr const RuleListDescriptor<DomainName>& kDomainList =
    std::get<RuleListDescriptor<DomainName>>(kRuleLists);

// The pointer of the entry of a rule's list that the reader kept at `kept`.
template <class Entry>
std::string EntryPointer(const ReadPlaces& read, size_t rule,
                         const RuleListDescriptor<Entry>& list, size_t kept) {
  const std::string key(list.key);
  return "/Rules/" + std::to_string(rule) + "/" + key + "/" +
         std::to_string(read.FileIndex(rule, key, kept));
}

// Domains whose packed slot cuts them.
void CheckDomainSlots(const FilterRuleSet& set, const ReadPlaces& read, ProblemList* problems) {
  for (size_t i = 0; i < set.rules.size(); ++i) {
    const RuleList<DomainName>& domains = *set.rules[i].*kDomainList.member;
    for (size_t k = 0; k < domains.size(); ++k) {
      const size_t bytes = DomainSlotText({domains[k].data(), domains[k].size()}).size();
      if (bytes < kDomainSlotBytes) continue;
      problems->push_back(
          {EntryPointer(read, i, kDomainList, k) + "/Name",
           std::to_string(bytes) + " bytes of UTF-8; the driver receives only the first 127"});
    }
  }
}

// The port ranges of a rule that passed, as validation rewrote them.
void CheckNormalisedPorts(const FilterRule& read, const FilterRule& validated, size_t index,
                          const ReadPlaces& problems, RuleFileReport* report) {
  for (size_t k = 0; k < read.ports.size(); ++k) {
    const PortRange& before = read.ports[k];
    const PortRange& after = validated.ports[k];
    if (std::memcmp(&before, &after, sizeof before) == 0) continue;
    report->problems.push_back({EntryPointer(problems, index, kPortList, k),
                                "normalised from " + PortText(before) + " to " + PortText(after)});
  }
}

// Validates a copy of the set as the service does and takes its verdicts.
void Validate(const FilterRuleSet& set, const ReadPlaces& problems, RuleFileReport* report) {
  FilterRuleSet validated;
  validated.version = set.version;
  for (const auto& rule : set.rules) validated.rules.push_back(std::make_unique<FilterRule>(*rule));
  FilterRuleList removed;
  std::vector<RuleVerdict> verdicts;
  if (ValidateFilterRules(&validated, &removed, &verdicts) < 0) {
    report->versionRefused = true;
    report->problems.push_back(
        {"/Version", std::to_string(set.version) + " is not 2; the service refuses the whole set"});
    return;
  }
  size_t kept = 0;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    if (!verdicts[i].Passed()) {
      report->dropped.push_back({i, set.rules[i]->id, RuleVerdictText(verdicts[i])});
      continue;
    }
    CheckNormalisedPorts(*set.rules[i], *validated.rules[kept++], i, problems, report);
  }
  report->keptPackedSize = GetPackedSize(&validated);
}

// Packs each rule that passed as the service does and reads it back as the
// service reads a module's rules: validation is not the same on rules it has
// rewritten (a port bound cut to 65536 opens the side), so a rule that
// passed can fail now. The driver then refuses the set (the simulated driver
// checks it so), and get-rules would get the process id only.
void CheckReadBack(const FilterRuleSet& set, RuleFileReport* report) {
  if (report->versionRefused || report->ReachingDriver() > kMaxPackedRules) return;
  for (size_t i = 0, dropped = 0; i < set.rules.size(); ++i) {
    if (dropped < report->dropped.size() && report->dropped[dropped].index == i) {
      ++dropped;
      continue;
    }
    const RoundTrip trip = PackAndReadBack(*set.rules[i], set.version);
    if (!trip.packed || trip.verdict.Passed()) continue;
    report->readBackFailures.push_back(
        {i, set.rules[i]->id, RuleVerdictText(trip.verdict)});
  }
}

size_t CheckModule(const FilterRuleSet& set, int32_t moduleNumber, RuleFileReport* report) {
  size_t others = 0;
  size_t dropped = 0;
  for (size_t i = 0; i < set.rules.size(); ++i) {
    const bool kept = dropped == report->dropped.size() || report->dropped[dropped].index != i;
    if (!kept) ++dropped;
    if (set.rules[i]->mid == moduleNumber) {
      if (kept && !report->versionRefused) ++report->moduleReaching;
      continue;
    }
    ++others;
    report->problems.push_back(
        {"/Rules/" + std::to_string(i) + "/MID",
         "MID " + std::to_string(set.rules[i]->mid) + " is not the module's number " +
             std::to_string(moduleNumber) + "; GetFilterRulesEx will not report this rule"});
  }
  return others;
}

// Whether any "Rules" member of the call (a later one too, which the
// service passes over) holds rules: a set that the service takes as empty
// then was not meant to be.
bool MeantRules(const rapidjson::Value& call) {
  for (const auto& member : call.GetObject()) {
    if (member.name == "Rules" && member.value.IsArray() && !member.value.Empty()) return true;
  }
  return false;
}

std::string VerdictLine(const RuleFileReport& report) {
  const std::string reaching = std::to_string(report.ReachingDriver());
  switch (OutcomeOf(report)) {
    case RuleFileOutcome::kTakenUnchanged:
      return "OK: every rule reaches the driver unchanged\n";
    case RuleFileOutcome::kTakenNoRule:
      if (report.ReachingDriver() != 0) {
        return "TAKEN, BUT NO RULE REACHES THE DRIVER for the module: the " + reaching +
               " rule(s) that reach it carry other modules' MIDs, so set-rules would leave the "
               "module without rules\n";
      }
      return "TAKEN, BUT NO RULE REACHES THE DRIVER: the service takes this file as an empty "
             "set, so set-rules would leave the module without rules\n";
    case RuleFileOutcome::kTakenChanged:
      return "TAKEN, NOT AS WRITTEN: the service takes this file, but not every rule reaches "
             "the driver as the file writes it (the lines above say which)" +
             std::string(report.otherModuleRules != 0
                             ? "; get-rules for the module does not report the rules of "
                               "other modules"
                             : "") +
             "\n";
    case RuleFileOutcome::kTakenNotReadBack:
      return "TAKEN, NOT READABLE BACK: the driver takes these " + reaching +
             " rule(s), but their packed size is above the limit, so get-rules and diff get "
             "the process id only\n";
    case RuleFileOutcome::kRefused:
      break;
  }
  if (!report.readable) {
    return "REFUSED: the service reads no rule set from this file; nothing reaches the driver\n";
  }
  if (report.versionRefused) {
    return "REFUSED: the service packs no set of another version; nothing reaches the driver\n";
  }
  if (!report.readBackFailures.empty()) {
    return "REFUSED: " + std::to_string(report.readBackFailures.size()) +
           " rule(s) pass the service's checks but fail them once packed, as the rules are "
           "read back; the driver refuses the set (the simulated driver does): the module keeps "
           "the rules it had\n";
  }
  return "REFUSED: " + reaching + " rules reach the driver, more than the " +
         std::to_string(kMaxPackedRules) +
         " that a packed set can count; the set does not read back whole, and the driver "
         "refuses it (the simulated driver does): the module keeps the rules it had\n";
}

}  // namespace

bool RuleFileReport::Clean() const {
  return readable && problems.empty() && dropped.empty() && readBackFailures.empty() &&
         !exceedsReadBack;
}

RuleFileOutcome OutcomeOf(const RuleFileReport& report) {
  if (!report.readable || report.versionRefused || report.ReachingDriver() > kMaxPackedRules ||
      !report.readBackFailures.empty()) {
    return RuleFileOutcome::kRefused;
  }
  if (report.LeavesModuleEmpty()) return RuleFileOutcome::kTakenNoRule;
  if (report.exceedsReadBack) return RuleFileOutcome::kTakenNotReadBack;
  return report.Clean() ? RuleFileOutcome::kTakenUnchanged : RuleFileOutcome::kTakenChanged;
}

bool RuleFileReport::LeavesModuleEmpty() const {
  return meantRules && (moduleGiven ? moduleReaching : ReachingDriver()) == 0;
}

size_t RuleFileReport::ReachingDriver() const {
  // A refused version leaves the dropped list empty, so the subtraction would count every rule
  // although none arrives. Otherwise each dropped entry stands for one rule read, so the result
  // cannot fall below zero.
  return versionRefused ? 0 : ruleCount - dropped.size();
}

RuleFileReport CheckRuleFile(const std::string& text, std::optional<int32_t> moduleNumber) {
  RuleFileReport report;
  rapidjson::Document document;
  const rapidjson::Value* call = ParseRuleSetJson(text, &document, &report.problems);
  if (call == nullptr) return report;
  report.parsed = true;
  if (!InstallOfflineBase()) {
    report.problems.push_back({"", "the service's rule code cannot be run here"});
    return report;
  }
  CheckDuplicateMembers(document, *call, &report.problems);
  CheckUnknownMembers(*call, &report.problems);
  report.meantRules = MeantRules(*call);
  FilterRuleSet set;
  ReadPlaces places(*call, &report.problems);
  if (ReadFilterRuleSet(*call, &set, &places) < 0) return report;
  report.readable = true;
  report.ruleCount = set.rules.size();
  report.packedSize = GetPackedSize(&set);
  CheckStoredTexts(set, places, &report.problems);
  CheckDomainSlots(set, places, &report.problems);
  CheckDuplicateIds(set, &report.problems);
  Validate(set, places, &report);
  CheckReadBack(set, &report);
  if (moduleNumber) {
    report.moduleGiven = true;
    report.otherModuleRules = CheckModule(set, *moduleNumber, &report);
  }
  report.exceedsReadBack = report.keptPackedSize > kRuleReadBufferSize;
  return report;
}

std::string FormatRuleFileReport(const RuleFileReport& report) {
  std::string text = FormatProblems(report.problems, "");
  for (const DroppedRule& rule : report.dropped) {
    text += "/Rules/" + std::to_string(rule.index) + ": rule ID " + std::to_string(rule.id) +
            " is dropped by validation: " + rule.reason + "\n";
  }
  for (const DroppedRule& rule : report.readBackFailures) {
    text += "/Rules/" + std::to_string(rule.index) + ": rule ID " + std::to_string(rule.id) +
            " passes validation as written, but fails it once packed and read back: " +
            rule.reason + "\n";
  }
  if (!report.readable) return text + VerdictLine(report);
  text += std::to_string(report.ruleCount) + " rule(s) read, " +
          std::to_string(report.ReachingDriver()) + " reach the driver\n";
  text += "packed size " + std::to_string(report.packedSize) + " bytes (" +
          std::to_string(report.keptPackedSize) + " for the rules that reach the driver), limit " +
          std::to_string(kRuleReadBufferSize) + " bytes for reading a module's rules back\n";
  return text + VerdictLine(report);
}

}  // namespace toolkit
