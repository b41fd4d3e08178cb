#include "rule_file_check.h"

#include <cstring>
#include <memory>

#include "json/bounded_parse.h"
#include "json/json_member.h"
#include "offline_base.h"
#include "rule_file_walk.h"
#include "rule_set_json.h"
#include "rules/rule_json_fields.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_packing.h"
#include "rules/rule_validation.h"
#include "service/interfaces/INfDrvCtrl.h"

namespace toolkit {

namespace {

std::string JoinMessages(const std::vector<CapturedMessage>& messages) {
  std::string text;
  for (const CapturedMessage& message : messages) {
    if (!text.empty()) text += "; ";
    text += message.text;
  }
  return text;
}

std::string PortText(const PortRange& range) {
  auto side = [](uint32_t low, uint32_t high) {
    return std::to_string(low) + "-" + std::to_string(high);
  };
  return "local " + side(range.localLow, range.localHigh) + ", remote " +
         side(range.remoteLow, range.remoteHigh);
}

// The "Ports" elements that the reader keeps, by their index in the file.
std::vector<size_t> KeptPortIndexes(const rapidjson::Value& rule) {
  std::vector<size_t> kept;
  const rapidjson::Value* ports = FindJsonArray(rule, "Ports");
  if (ports == nullptr) return kept;
  for (rapidjson::SizeType i = 0; i < ports->Size(); ++i) {
    PortRange scratch{};
    if (ReadEntryFields((*ports)[i], kPortFields, reinterpret_cast<uint8_t*>(&scratch)) !=
        EntryReadResult::kSkipped) {
      kept.push_back(i);
    }
  }
  TakeCapturedMessages();  // the walk has reported these already
  return kept;
}

// Validates a copy of one rule on its own, so that the reason logged is
// this rule's, and reports ports that validation rewrites.
void CheckOneRule(const FilterRule& rule, size_t index, const rapidjson::Value& json,
                  RuleFileReport* report, FilterRuleSet* kept) {
  FilterRuleSet single;
  single.rules.push_back(std::make_unique<FilterRule>(rule));
  FilterRuleList removed;
  TakeCapturedMessages();
  ValidateFilterRules(&single, &removed);
  const std::vector<CapturedMessage> messages = TakeCapturedMessages();
  if (!removed.empty()) {
    report->dropped.push_back({index, rule.id, JoinMessages(messages)});
    return;
  }
  const FilterRule& validated = *single.rules.front();
  const std::vector<size_t> portIndexes = KeptPortIndexes(json);
  for (size_t k = 0; k < rule.ports.size() && k < portIndexes.size(); ++k) {
    const PortRange& before = rule.ports[k];
    const PortRange& after = validated.ports[k];
    if (std::memcmp(&before, &after, sizeof before) != 0) {
      report->problems.push_back(
          {"/Rules/" + std::to_string(index) + "/Ports/" + std::to_string(portIndexes[k]),
           "normalised from " + PortText(before) + " to " + PortText(after)});
    }
  }
  kept->rules.push_back(std::move(single.rules.front()));
}

void CheckModule(const FilterRuleSet& set, int32_t moduleNumber, RuleFileReport* report) {
  for (size_t i = 0; i < set.rules.size(); ++i) {
    if (set.rules[i]->mid != moduleNumber) {
      report->problems.push_back(
          {"/Rules/" + std::to_string(i) + "/MID",
           "MID " + std::to_string(set.rules[i]->mid) + " is not the module's number " +
               std::to_string(moduleNumber) + "; GetFilterRulesEx will not report this rule"});
    }
  }
}

}  // namespace

bool RuleFileReport::Clean() const {
  return readable && problems.empty() && dropped.empty() && !exceedsReadBack;
}

RuleFileReport CheckRuleFile(const std::string& text, std::optional<int32_t> moduleNumber) {
  RuleFileReport report;
  rapidjson::Document document;
  const rapidjson::Value* call = ParseRuleSetJson(text, &document, &report.problems);
  if (call == nullptr) return report;
  if (!InstallOfflineBase()) {
    report.problems.push_back({"", "the service's rule code cannot be run here"});
    return report;
  }
  report.problems = WalkRuleSetJson(*call);

  FilterRuleSet set;
  TakeCapturedMessages();
  const vyk::HResult read = ReadFilterRuleSet(*call, &set);
  const std::vector<CapturedMessage> readMessages = TakeCapturedMessages();
  // The walk names members; should the reader see more than it did, say so.
  if ((read != vyk::kS_OK || !readMessages.empty()) && report.problems.empty()) {
    report.problems.push_back({"", "the service's reader logs: " + JoinMessages(readMessages)});
  }
  if (read < 0) return report;
  report.readable = true;
  report.ruleCount = set.rules.size();
  report.packedSize = GetPackedSize(&set);

  const rapidjson::Value& rules = (*call)["Rules"];
  FilterRuleSet kept;
  kept.version = set.version;
  for (size_t i = 0; i < set.rules.size(); ++i) {
    CheckOneRule(*set.rules[i], i, rules[static_cast<rapidjson::SizeType>(i)], &report, &kept);
  }
  if (moduleNumber) CheckModule(set, *moduleNumber, &report);
  report.keptPackedSize = GetPackedSize(&kept);
  report.exceedsReadBack = report.keptPackedSize > kRuleReadBufferSize;
  return report;
}

std::string FormatRuleFileReport(const RuleFileReport& report) {
  std::string text = FormatProblems(report.problems, "");
  for (const DroppedRule& rule : report.dropped) {
    text += "/Rules/" + std::to_string(rule.index) + ": rule ID " + std::to_string(rule.id) +
            " is dropped by validation: " + rule.reason + "\n";
  }
  if (!report.readable) return text;
  text += std::to_string(report.ruleCount) + " rule(s) read, " +
          std::to_string(report.ruleCount - report.dropped.size()) + " reach the driver\n";
  text += "packed size " + std::to_string(report.packedSize) + " bytes (" +
          std::to_string(report.keptPackedSize) + " for the rules that reach the driver), limit " +
          std::to_string(kRuleReadBufferSize) + " bytes for reading a module's rules back\n";
  if (report.exceedsReadBack) {
    text +=
        "too large: the driver may take these rules, but GetFilterRulesEx cannot read them back\n";
  }
  text += report.Clean() ? "OK: every rule reaches the driver unchanged\n"
                         : "NOT OK: the service would not take this file as written\n";
  return text;
}

}  // namespace toolkit
