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
#include "tools/client/read_problem_words.h"
#include "tools/client/rule_set_json.h"

namespace toolkit {

namespace {

// What the reader reported, in its words, and which list elements it did
// not keep, so that a rule's entries can be named by their place in the file.
class ReadProblems final : public ReadProblemSink {
 public:
  explicit ReadProblems(ProblemList* problems) : problems_(problems) {}

  void OnReadProblem(const ReadProblem& problem) override {
    problems_->push_back({problem.pointer, ReadProblemWords(problem)});
    if (problem.consequence == ReadConsequence::kEntrySkipped && problem.list != nullptr) {
      skipped_[{problem.rule, problem.list}].push_back(problem.element);
    }
  }

  // The index in the file of the `kept`-th element of a rule's list that the
  // reader kept.
  size_t FileIndex(size_t rule, const std::string& list, size_t kept) const {
    const auto found = skipped_.find({rule, list});
    if (found == skipped_.end()) return kept;
    size_t index = kept;
    for (size_t skipped : found->second) {
      if (skipped <= index) ++index;
    }
    return index;
  }

 private:
  struct ListPlace {
    size_t rule;
    std::string list;
    bool operator<(const ListPlace& other) const {
      return rule != other.rule ? rule < other.rule : list < other.list;
    }
  };
  ProblemList* problems_;
  std::map<ListPlace, std::vector<size_t>> skipped_;  // in increasing order
};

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
std::string EntryPointer(const ReadProblems& read, size_t rule,
                         const RuleListDescriptor<Entry>& list, size_t kept) {
  const std::string key(list.key);
  return "/Rules/" + std::to_string(rule) + "/" + key + "/" +
         std::to_string(read.FileIndex(rule, key, kept));
}

// Domains whose packed slot cuts them.
void CheckDomainSlots(const FilterRuleSet& set, const ReadProblems& read, ProblemList* problems) {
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
                          const ReadProblems& problems, RuleFileReport* report) {
  for (size_t k = 0; k < read.ports.size(); ++k) {
    const PortRange& before = read.ports[k];
    const PortRange& after = validated.ports[k];
    if (std::memcmp(&before, &after, sizeof before) == 0) continue;
    report->problems.push_back({EntryPointer(problems, index, kPortList, k),
                                "normalised from " + PortText(before) + " to " + PortText(after)});
  }
}

// Validates a copy of the set as the service does and takes its verdicts.
void Validate(const FilterRuleSet& set, const ReadProblems& problems, RuleFileReport* report) {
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

size_t CheckModule(const FilterRuleSet& set, int32_t moduleNumber, RuleFileReport* report) {
  size_t others = 0;
  for (size_t i = 0; i < set.rules.size(); ++i) {
    if (set.rules[i]->mid != moduleNumber) {
      ++others;
      report->problems.push_back(
          {"/Rules/" + std::to_string(i) + "/MID",
           "MID " + std::to_string(set.rules[i]->mid) + " is not the module's number " +
               std::to_string(moduleNumber) + "; GetFilterRulesEx will not report this rule"});
    }
  }
  return others;
}

std::string VerdictLine(const RuleFileReport& report) {
  const std::string reaching = std::to_string(report.ReachingDriver());
  switch (OutcomeOf(report)) {
    case RuleFileOutcome::kTakenUnchanged:
      return "OK: every rule reaches the driver unchanged\n";
    case RuleFileOutcome::kTakenChanged:
      if (report.ReachingDriver() == 0) {
        return "TAKEN, BUT NO RULE REACHES THE DRIVER: the service takes this file as an empty "
               "set, so set-rules would leave the module without rules\n";
      }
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
  return "REFUSED: " + reaching + " rules reach the driver, more than the " +
         std::to_string(kMaxPackedRules) +
         " that a packed set can count; the set does not read back whole, and the driver "
         "refuses it (the simulated driver does): the module keeps the rules it had\n";
}

}  // namespace

bool RuleFileReport::Clean() const {
  return readable && problems.empty() && dropped.empty() && !exceedsReadBack;
}

RuleFileOutcome OutcomeOf(const RuleFileReport& report) {
  if (!report.readable || report.versionRefused || report.ReachingDriver() > kMaxPackedRules) {
    return RuleFileOutcome::kRefused;
  }
  if (report.exceedsReadBack) return RuleFileOutcome::kTakenNotReadBack;
  return report.Clean() ? RuleFileOutcome::kTakenUnchanged : RuleFileOutcome::kTakenChanged;
}

size_t RuleFileReport::ReachingDriver() const {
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
  FilterRuleSet set;
  ReadProblems problems(&report.problems);
  if (ReadFilterRuleSet(*call, &set, &problems) < 0) return report;
  report.readable = true;
  report.ruleCount = set.rules.size();
  report.packedSize = GetPackedSize(&set);
  CheckDomainSlots(set, problems, &report.problems);
  Validate(set, problems, &report);
  if (moduleNumber) report.otherModuleRules = CheckModule(set, *moduleNumber, &report);
  report.exceedsReadBack = report.keptPackedSize > kRuleReadBufferSize;
  return report;
}

std::string FormatRuleFileReport(const RuleFileReport& report) {
  std::string text = FormatProblems(report.problems, "");
  for (const DroppedRule& rule : report.dropped) {
    text += "/Rules/" + std::to_string(rule.index) + ": rule ID " + std::to_string(rule.id) +
            " is dropped by validation: " + rule.reason + "\n";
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
