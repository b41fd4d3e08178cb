#include "tools/client/rule_diff.h"

#include <algorithm>

#include <memory>

#include "json/bounded_parse.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_json_writer.h"
#include "rules/rule_validation.h"
#include "tools/client/offline_base.h"
#include "tools/client/packed_round_trip.h"
#include "tools/client/read_places.h"
#include "tools/client/rule_file_check.h"
#include "tools/client/rule_set_json.h"

namespace toolkit {

namespace {

using Value = rapidjson::Value;

// Strings keep their quotes in this text, so a difference between "443" and 443 stays visible.
std::string CompactText(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The domain names of a rule as the file writes them, in place of those
// that the service stores: a name it changes is a difference.
void FileDomainNames(const ReadPlaces& places, size_t fileIndex, Value* rule,
                     rapidjson::Document::AllocatorType& allocator) {
  const auto domains = rule->FindMember("DomainsList");
  if (domains == rule->MemberEnd() || !domains->value.IsArray()) return;
  for (rapidjson::SizeType k = 0; k < domains->value.Size(); ++k) {
    const Value* entry = places.FileEntry(
        fileIndex, "DomainsList", places.FileIndex(fileIndex, "DomainsList", k));
    if (entry == nullptr || !entry->IsObject()) continue;
    const auto name = entry->FindMember("Name");
    Value& shown = domains->value[k];
    if (name == entry->MemberEnd() || !name->value.IsString() || !shown.IsObject()) continue;
    shown["Name"].CopyFrom(name->value, allocator);
  }
}

// The file's rules as the service would report them: each written by the
// service's own writer after reading, validation, packing and reading back.
bool ExpectedRules(const Value& call, int32_t moduleNumber, DiffBasis basis,
                   rapidjson::Document* rules, DiffReport* report) {
  ProblemList* problems = &report->problems;
  ProblemList readProblems;
  ReadPlaces places(call, &readProblems);
  FilterRuleSet set;
  if (ReadFilterRuleSet(call, &set, &places) < 0) {
    problems->push_back({"", "the service refuses the file's rule set; see vykctl validate"});
    return false;
  }
  // Validation on a copy, for the count and the places of the rules it
  // drops; the service packs the set as read, validating it once.
  FilterRuleSet validated;
  validated.version = set.version;
  for (const auto& rule : set.rules) validated.rules.push_back(std::make_unique<FilterRule>(*rule));
  FilterRuleList removed;
  std::vector<RuleVerdict> verdicts;
  if (ValidateFilterRules(&validated, &removed, &verdicts) < 0) {
    problems->push_back({"/Version", "the service refuses the file's rule set version"});
    return false;
  }
  report->droppedRules = removed.size();
  std::vector<size_t> fileIndexes;  // of the rules kept, in order
  for (size_t i = 0; i < verdicts.size(); ++i) {
    if (verdicts[i].Passed()) fileIndexes.push_back(i);
  }
  // Each kept rule as the driver hands it back, what the service then
  // reports (a rule that fails validation on the way back is not reported).
  // More rules than a packed set counts do not come back as sent at all;
  // they are compared as validated.
  std::vector<std::unique_ptr<FilterRule>> stored;
  std::vector<size_t> storedIndexes;  // in the file
  for (size_t k = 0; k < validated.rules.size(); ++k) {
    if (validated.rules.size() > kMaxPackedRules) {
      stored.push_back(std::move(validated.rules[k]));
      storedIndexes.push_back(fileIndexes[k]);
      continue;
    }
    RoundTrip trip = PackAndReadBack(*set.rules[fileIndexes[k]], set.version);
    if (trip.rule == nullptr) continue;
    stored.push_back(std::move(trip.rule));
    storedIndexes.push_back(fileIndexes[k]);
  }
  rules->SetArray();
  for (size_t i = 0; i < stored.size(); ++i) {
    const FilterRule* rule = stored[i].get();
    if (rule->mid != moduleNumber) {
      ++report->otherModuleRules;
      continue;
    }
    rapidjson::StringBuffer buffer;
    RuleJsonWriter writer(buffer);
    WriteFilterRule(&writer, rule);
    rapidjson::Document one;
    json::ParseBounded(one, buffer.GetString());
    if (basis == DiffBasis::kAsWritten) {
      FileDomainNames(places, storedIndexes[i], &one, one.GetAllocator());
    }
    rules->PushBack(Value(one, rules->GetAllocator()), rules->GetAllocator());
  }
  return true;
}

// Walks both values together and adds one line for each place where they differ, with the path
// built up in `at`. Equal values add nothing, so an empty list means that the rules are the same.
void CompareValues(const Value& file, const Value& service, const std::string& at,
                   std::vector<std::string>* fields) {
  if (file.IsObject() && service.IsObject()) {
    for (const auto& member : file.GetObject()) {
      const std::string key = member.name.GetString();
      // Members are looked up by name, so their order in the two objects does not matter.
      const auto other = service.FindMember(member.name);
      if (other == service.MemberEnd()) {
        fields->push_back(at + "/" + key + ": " + CompactText(member.value) + " -> (none)");
      } else {
        CompareValues(member.value, other->value, at + "/" + key, fields);
      }
    }
    // The first loop sees only the file's members; this one adds those that the service alone has.
    // Members on both sides are already compared and are passed over.
    for (const auto& member : service.GetObject()) {
      if (!file.HasMember(member.name)) {
        fields->push_back(at + "/" + member.name.GetString() + ": (none) -> " +
                          CompactText(member.value));
      }
    }
  } else if (file.IsArray() && service.IsArray() && file.Size() == service.Size()) {
    // Elements are compared by position only when both arrays have the same length. With two ports
    // against three, the last branch reports both whole arrays in one line, as positions could no
    // longer be matched up.
    for (rapidjson::SizeType i = 0; i < file.Size(); ++i)
      CompareValues(file[i], service[i], at + "/" + std::to_string(i), fields);
  } else if (file != service) {
    fields->push_back(at + ": " + CompactText(file) + " -> " + CompactText(service));
  }
}

// A missing ID, or one that is no unsigned 32-bit number, counts as 0, so such rules match each
// other by ID.
uint32_t IdOf(const Value& rule) {
  const auto id = rule.FindMember("ID");
  return id != rule.MemberEnd() && id->value.IsUint() ? id->value.GetUint() : 0;
}

bool SameExceptId(const Value& a, const Value& b) {
  std::vector<std::string> fields;
  CompareValues(a, b, "", &fields);
  // Searching backwards from position 0 is a test for a prefix. The colon ends the member name, so
  // a longer name that begins with ID does not pass, nor does an ID deeper in the rule. Identical
  // rules give no line at all and so fail this test.
  return fields.size() == 1 && fields.front().rfind("/ID:", 0) == 0;
}

// Pairs each rule with at most one rule of the other side. The flags per index last across the
// passes, so a pair once made is not undone by a later, looser test. Both arrays and the report
// are held by reference or pointer and must outlive the matcher.
class Matcher {
 public:
  Matcher(const Value& file, const Value& service, DiffReport* report)
      : file_(file),
        service_(service),
        report_(report),
        fileUsed_(file.Size(), false),
        serviceUsed_(service.Size(), false) {}

  // Identical rules first, then rules of the same ID, then rules that
  // differ in their ID alone.
  void Run() {
    // Exact pairs must go first because an ID can occur twice. Take file rules A and B and service
    // rules B and A, all with ID 7: this pass pairs them crosswise and finds no difference, while
    // matching by ID alone would pair A with B and report two changes.
    Pass([](const Value& a, const Value& b) { return IdOf(a) == IdOf(b) && a == b; });
    Pass([](const Value& a, const Value& b) { return IdOf(a) == IdOf(b); });
    Pass(SameExceptId);
    // Whatever no pass could pair is reported from its own side. The index of the other side is
    // set to 0 as a filler and has no meaning for these kinds.
    for (rapidjson::SizeType i = 0; i < file_.Size(); ++i)
      if (!fileUsed_[i])
        report_->differences.push_back({RuleDifference::Kind::kMissing, IdOf(file_[i]), i, 0, {}});
    for (rapidjson::SizeType j = 0; j < service_.Size(); ++j)
      if (!serviceUsed_[j])
        report_->differences.push_back({RuleDifference::Kind::kExtra, IdOf(service_[j]), 0, j, {}});
  }

 private:
  template <class Matches>
  void Pass(const Matches& matches) {
    for (rapidjson::SizeType i = 0; i < file_.Size(); ++i) {
      // The flag in the loop condition ends the search at the first match, and also skips a file
      // rule that an earlier pass has paired.
      for (rapidjson::SizeType j = 0; j < service_.Size() && !fileUsed_[i]; ++j) {
        if (serviceUsed_[j] || !matches(file_[i], service_[j])) continue;
        fileUsed_[i] = serviceUsed_[j] = true;
        std::vector<std::string> fields;
        CompareValues(file_[i], service_[j], "", &fields);
        // Pairs from the first pass have no differing fields and leave no entry, so only real
        // changes are recorded.
        if (!fields.empty()) {
          report_->differences.push_back(
              {RuleDifference::Kind::kChanged, IdOf(file_[i]), i, j, fields});
        }
      }
    }
  }

  const Value& file_;
  const Value& service_;
  DiffReport* report_;
  std::vector<bool> fileUsed_;
  std::vector<bool> serviceUsed_;
};

}  // namespace

DiffReport DiffRuleFile(const std::string& fileText, const std::string& answerJson,
                        int32_t moduleNumber, DiffBasis basis) {
  DiffReport report;
  if (!InstallOfflineBase()) {
    report.problems.push_back({"", "the service's rule code cannot be run here"});
    return report;
  }
  rapidjson::Document fileDocument;
  const Value* fileCall = ParseRuleSetJson(fileText, &fileDocument, &report.problems);
  rapidjson::Document answerDocument;
  ProblemList answerProblems;
  const Value* answerCall = ParseRuleSetJson(answerJson, &answerDocument, &answerProblems);
  if (answerCall == nullptr || !answerCall->HasMember("Rules") ||
      !(*answerCall)["Rules"].IsArray()) {
    report.problems.push_back({"", "the service's answer holds no \"Rules\" array"});
  }
  rapidjson::Document expected;
  if (fileCall == nullptr || !report.problems.empty() ||
      !ExpectedRules(*fileCall, moduleNumber, basis, &expected, &report)) {
    return report;
  }
  const Value& reported = (*answerCall)["Rules"];
  report.compared = true;
  report.fileRules = expected.Size();
  report.serviceRules = reported.Size();
  Matcher(expected, reported, &report).Run();
  return report;
}

bool AllLeftOut(const DiffReport& report) {
  return report.fileRules == 0 && report.droppedRules + report.otherModuleRules != 0;
}

std::string FormatDiffReport(const DiffReport& report) {
  std::string text = FormatProblems(report.problems, "");
  if (!report.compared) return text;
  // Missing rules first, then extra ones, then changed ones, each in file order.
  std::vector<RuleDifference> ordered = report.differences;
  // Matching records changes pass by pass, so they are not yet in index order. The kinds sort by
  // the order of their enumerators. Extra rules sort by their place in the answer, as their file
  // index is only a filler.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const RuleDifference& a, const RuleDifference& b) {
                     if (a.kind != b.kind) return a.kind < b.kind;
                     return a.kind == RuleDifference::Kind::kExtra ? a.serviceIndex < b.serviceIndex
                                                                   : a.fileIndex < b.fileIndex;
                   });
  for (const RuleDifference& d : ordered) {
    const std::string id = "rule ID " + std::to_string(d.id);
    switch (d.kind) {
      case RuleDifference::Kind::kMissing:
        text += "missing: " + id + " (file /Rules/" + std::to_string(d.fileIndex) +
                ") is not in the service\n";
        break;
      case RuleDifference::Kind::kExtra:
        text += "extra: " + id + " (service Rules/" + std::to_string(d.serviceIndex) +
                ") is not in the file\n";
        break;
      case RuleDifference::Kind::kChanged:
        text += "changed: " + id + " (file /Rules/" + std::to_string(d.fileIndex) +
                ", service Rules/" + std::to_string(d.serviceIndex) + "), file -> service:\n";
        for (const std::string& field : d.fields) text += "  " + field + "\n";
        break;
    }
  }
  if (report.droppedRules != 0) {
    text += std::to_string(report.droppedRules) +
            " rule(s) of the file left out, as the service's checks drop them (vykctl "
            "validate FILE says why)\n";
  }
  if (report.otherModuleRules != 0) {
    text += std::to_string(report.otherModuleRules) +
            " rule(s) of the file left out, as their MID is another module's\n";
  }
  text += std::to_string(report.fileRules) + " rule(s) in the file for this module, " +
          std::to_string(report.serviceRules) + " in the service: ";
  if (!report.differences.empty()) {
    return text + std::to_string(report.differences.size()) + " difference(s)\n";
  }
  // This is reached with no differences and no file rule to compare, so the service has no rules
  // either. "The same" would then suggest that the file's rules are in place, so the case gets its
  // own words.
  if (AllLeftOut(report)) {
    return text +
           "nothing of the file to compare: every rule of it was left out, as the service "
           "stores none of them for this module\n";
  }
  return text + "the same\n";
}

}  // namespace toolkit
