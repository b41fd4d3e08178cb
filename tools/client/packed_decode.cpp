/*
 * Turns the bytes of a packed rule set into JSON together with a list of what is wrong with them,
 * and maps module names to numbers and back. DecodePackedRules checks the set header and then goes
 * over the bytes twice: CountPackedRules walks them by their own sizes, and the service's reader
 * deserializes and validates them. The counts of the first pass name the rules in the reader's
 * verdicts and show up missing or surplus bytes, so that pass has to come first. WriteModule then
 * writes the surviving rules module by module. All steps add to the same DecodeReport.
 */
#include "tools/client/packed_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "abi/packed_rule_header.h"
#include "abi/packed_set_header.h"
#include "json/json.h"
#include "platform/platform.h"
#include "rules/module_table.h"
#include "rules/packed_rule_reader.h"
#include "rules/rule_json_writer.h"
#include "rules/rule_lists.h"
#include "rules/rule_validation.h"
#include "rules/rule_write_problem.h"
#include "tools/client/offline_base.h"

namespace toolkit {

namespace {

// How many rules the bytes announce and how many of them fit wholly, by
// the sizes in their own headers, as the reader walks them; then the bytes
// after them, and how many whole rules those hold (a count of 256 rules or
// more wraps, and the reader stops short of rules that are there).
void CountPackedRules(const std::vector<uint8_t>& bytes, DecodeReport* report) {
  size_t offset = sizeof(PackedSetHeader);
  report->end = std::min(bytes.size(), offset);
  // Past this check offset never exceeds the size of the bytes, so the subtractions below cannot
  // wrap around.
  if (bytes.size() < offset + sizeof(PackedRuleHeader)) return;
  // The first packed rule carries the count for the whole set, in a single byte.
  report->announced = bytes[offset + offsetof(PackedRuleHeader, rulesRemaining)];
  bool announced = true;
  for (size_t i = 0;; ++i) {
    // With 2 announced and 3 whole rules present, rounds 0 and 1 raise complete, round 2 fixes end
    // and counts the third rule as unannounced. The test stands before the size checks so that end
    // is also set when the bytes stop exactly there.
    if (announced && i == report->announced) {
      announced = false;
      report->end = offset;
    }
    if (bytes.size() - offset < sizeof(PackedRuleHeader)) break;
    PackedRuleHeader header;
    // The header is copied out because a rule may start at an offset that is not aligned for the
    // struct.
    std::memcpy(&header, bytes.data() + offset, sizeof header);
    const uint64_t size = PackedRuleSize(header);
    // The comparison is made in 64 bits, before the size is narrowed, so an oversized value in a
    // header ends the walk instead of moving offset past the end.
    if (size > bytes.size() - offset) break;
    offset += static_cast<size_t>(size);
    if (announced) {
      ++report->complete;
      report->ids.push_back(header.id);
    } else {
      ++report->unannounced;
    }
  }
  // The walk stopped before it reached the announced count; end is then the place after the last
  // whole rule.
  if (announced) report->end = offset;
}

// "rule 3 (ID 103)", for the problems of one rule.
std::string RuleName(const DecodeReport& report, size_t index) {
  // The ids cover the complete announced rules only, so a verdict with a higher index gets the
  // fallback name.
  if (index < report.ids.size()) {
    return "rule " + std::to_string(index) + " (ID " + std::to_string(report.ids[index]) + ")";
  }
  return "the driver's own ARP rule";
}

void CheckTrailingBytes(const std::vector<uint8_t>& bytes, DecodeReport* report) {
  // When announced rules are missing, end is not where they were meant to stop, and the shortfall
  // is reported elsewhere; nothing is said here either when no bytes follow.
  if (report->complete < report->announced || report->end >= bytes.size()) return;
  std::string text = std::to_string(bytes.size() - report->end) + " byte(s) after the " +
                     std::to_string(report->announced) + " announced rule(s), from byte " +
                     std::to_string(report->end) + "; the service reads no further";
  // A set of 300 rules announces 300 - 256 = 44, so 256 whole rules are found after the announced
  // ones.
  if (report->unannounced != 0) {
    text += " (they hold " + std::to_string(report->unannounced) +
            " more whole rule(s): the rule count, kept in 8 bits, wrapped; a set of more than " +
            "255 rules does not read back)";
  }
  report->problems.push_back({"", text});
}

// The writer's problems, in the service's words.
class WriterProblems : public RuleWriteSink {
 public:
  // The report is borrowed and must outlive this sink.
  explicit WriterProblems(DecodeReport* report) : report_(report) {}
  void Problem(const RuleWriteProblem& problem) override {
    report_->problems.push_back({"", "writer: " + RuleWriteProblemText(problem)});
  }

 private:
  DecodeReport* report_;
};

void WriteModule(RuleJsonWriter& writer, const FilterRuleSet& set, int32_t number,
                 DecodeReport* report) {
  const std::string name = ModuleName(number);
  // An unknown number is reported but still written, with an empty ModuleID, so that its rules can
  // be seen.
  if (name.empty()) {
    report->problems.push_back({"", "MID " + std::to_string(number) +
                                        " is no module of the module table: no GetFilterRulesEx "
                                        "answers with these rules"});
  }
  writer.StartObject();
  writer.Key("ModuleID");
  writer.String(name.c_str());
  writer.Key("Version");
  writer.Uint64(set.version);
  WriterProblems problems(report);
  // On success the call writes the "Rules" member itself, so the key is added here only after a
  // failure.
  if (WriteFilterRules(&set, number, &writer, &problems) < 0) {
    // Keep the document whole; the problem names the cause.
    writer.Key("Rules");
    writer.StartArray();
    writer.EndArray();
    report->problems.push_back(
        {"", "the rules of MID " + std::to_string(number) + " cannot be written as JSON"});
  }
  writer.EndObject();
}

// Each module number appears once, in the order of its first rule: rules with MIDs 3, 5, 3 give 3,
// 5.
std::vector<int32_t> ModuleNumbersInOrder(const FilterRuleSet& set) {
  std::vector<int32_t> numbers;
  for (const auto& rule : set.rules) {
    bool seen = false;
    for (int32_t number : numbers) seen = seen || number == rule->mid;
    if (!seen) numbers.push_back(rule->mid);
  }
  return numbers;
}

std::string HexResult(uint32_t result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", result);
  return text;
}

}  // namespace

std::string ModuleName(int32_t number) {
  const ModuleTableEntry* table = ModuleTable();
  for (size_t i = 0; i < kModuleTableSize; ++i) {
    if (table[i].number == number) {
      return platform::Utf16ToUtf8(table[i].name,
                                   std::char_traits<char16_t>::length(table[i].name));
    }
  }
  return {};
}

// Table names are tried before digits. A number need not belong to a module of the table, only lie
// in 1 to 255: "007" gives 7, "0" and "256" give -1.
int32_t ModuleNumberOf(const std::string& text) {
  const ModuleTableEntry* table = ModuleTable();
  for (size_t i = 0; i < kModuleTableSize; ++i) {
    if (ModuleName(table[i].number) == text) return table[i].number;
  }
  // At most three characters, all of them digits, keep std::stoi from throwing and rule out signs
  // and spaces.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const int32_t number = std::stoi(text);
  return number >= 1 && number <= 255 ? number : -1;
}

DecodeReport DecodePackedRules(const std::vector<uint8_t>& bytes,
                               std::optional<int32_t> moduleNumber) {
  DecodeReport report;
  if (!InstallOfflineBase()) {
    report.problems.push_back({"", "the service's rule code cannot be run here"});
    return report;
  }
  // The reader takes any bytes as a set with no rules in them: say so instead.
  PackedSetHeader header = {};
  // Shorter input leaves the header zeroed; the size test on the next line rejects it whatever the
  // version says.
  if (bytes.size() >= sizeof header) std::memcpy(&header, bytes.data(), sizeof header);
  if (bytes.size() < sizeof header || header.version != kFilterRuleSetVersion) {
    report.problems.push_back(
        {"", bytes.size() < sizeof header
                 ? "not a packed rule set: " + std::to_string(bytes.size()) +
                       " bytes, fewer than the 16 of its header"
                 : "not a packed rule set: it does not begin with the set version 2 (a rule "
                   "file is packed by vykctl pack FILE --out PACKED)"});
    return report;
  }
  CountPackedRules(bytes, &report);
  FilterRuleSet set;
  std::vector<RuleVerdict> verdicts;
  report.result =
      static_cast<uint32_t>(DeserializeFilterRule(bytes.data(), bytes.size(), &set, &verdicts));
  for (size_t i = 0; i < verdicts.size(); ++i) {
    // An empty verdict text means there is nothing to report about that rule.
    const std::string text = RuleVerdictText(verdicts[i]);
    if (!text.empty()) report.problems.push_back({RuleName(report, i), "reader: " + text});
  }
  // The result is stored unsigned, so it is cast back for the HRESULT sign test. Problems already
  // collected from the verdicts stay in the report.
  if (static_cast<int32_t>(report.result) < 0) {
    report.problems.push_back(
        {"", "the service refuses these bytes (" + HexResult(report.result) + ")"});
    return report;
  }
  report.decoded = true;
  report.kept = set.rules.size();
  // Bytes that end early do not stop the decoding: the rules that were read are still written,
  // with this problem beside them.
  if (report.complete < report.announced) {
    report.problems.push_back({"", "the bytes end after " + std::to_string(report.complete) +
                                       " of the " + std::to_string(report.announced) +
                                       " announced rules"});
  }
  CheckTrailingBytes(bytes, &report);
  // Failures have returned above, so a result other than 0 here is a success code that signals
  // dropped rules.
  if (report.result != 0) {
    report.problems.push_back({"",
                               "validation dropped rules: the service answers this module "
                               "with its process id only"});
  }

  rapidjson::StringBuffer buffer;
  RuleJsonWriter writer(buffer);
  // A given module yields one object, even if no rule carries its number; without one, a set with
  // no rules yields an empty array.
  if (moduleNumber) {
    WriteModule(writer, set, *moduleNumber, &report);
  } else {
    writer.StartArray();
    for (int32_t number : ModuleNumbersInOrder(set)) WriteModule(writer, set, number, &report);
    writer.EndArray();
  }
  report.json.assign(buffer.GetString(), buffer.GetSize());
  return report;
}

}  // namespace toolkit
