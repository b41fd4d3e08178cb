/*
 * Decides whether a rule writing command may send, and shows on a dry run what it would do.
 * CheckBeforeSending gathers the warnings, reads the rule file and has its text judged; the
 * outcome and the --strict and --force flags then set `send` and `refusal`. DryRun takes that
 * result as it stands and compares the same file text with the rules the service holds, so the
 * check has to run first.
 */
#include "tools/client/rules_send_check.h"

#include <rapidjson/pointer.h>

#include "json/bounded_parse.h"
#include "tools/client/answer_reasons.h"
#include "tools/client/rule_diff.h"
#include "tools/client/read_back.h"
#include "tools/client/rule_file_check.h"
#include "tools/client/rules_file_warnings.h"
#include "tools/clientlib/cli_commands.h"

namespace toolkit {

namespace {

// An answer starts with this many characters of process id and its JSON follows, so one no longer
// than this carries no rules.
constexpr size_t kProcessIdDigits = 10;

bool SendsFile(const client::ParsedCommandLine& parsed) {
  return parsed.command == "set-rules" || parsed.command == "adjust-rules";
}

// Validate's report without its MID lines, which the warnings say already.
std::string ReportLines(RuleFileReport report) {
  // Filters a copy of the report, so the caller's own keeps all its problems for the verdict.
  ProblemList kept;
  for (Problem& problem : report.problems) {
    // The size test comes first because size() - 4 would wrap on a shorter pointer. The wording is
    // matched literally, so other problems of a MID member stay in.
    const bool mid = problem.pointer.size() > 4 &&
                     problem.pointer.compare(problem.pointer.size() - 4, 4, "/MID") == 0 &&
                     problem.text.find("is not the module's number") != std::string::npos;
    if (!mid) kept.push_back(std::move(problem));
  }
  report.problems = std::move(kept);
  return FormatRuleFileReport(report);
}

// Why a set of this verdict is not sent without --force; empty when it is.
std::string NotSentWithoutForce(const RuleFileReport& report) {
  // A set that is taken but changed still goes out, with its report; only --strict holds it back.
  // Without a default label a compiler can warn of an outcome added later.
  switch (OutcomeOf(report)) {
    case RuleFileOutcome::kTakenNoRule:
      return "the set would leave the module without rules";
    case RuleFileOutcome::kTakenNotReadBack:
      return "the set would not read back (get-rules and diff would get the process id only)";
    case RuleFileOutcome::kRefused:
      return "the service or the driver would refuse the set";
    case RuleFileOutcome::kTakenUnchanged:
    case RuleFileOutcome::kTakenChanged:
      break;
  }
  return {};
}

}  // namespace

SendCheck CheckBeforeSending(const client::ParsedCommandLine& parsed, const ClientIo& io) {
  SendCheck check;
  const bool rules = SendsFile(parsed) || parsed.command == "remove-rules";
  if (!rules) return check;
  // Taken before the file is read, so the report holds the warnings even when reading fails.
  const std::string warnings = RulesFileWarnings(parsed);
  check.report = warnings;
  // remove-rules has no file to judge: only --strict together with a warning stops it.
  if (!SendsFile(parsed)) {
    if (parsed.strict && !warnings.empty()) {
      check.send = false;
      check.refusal = "nothing sent (--strict)";
    }
    return check;
  }
  std::string error;
  // --force does not help here: it overrides a verdict, and without the text there is none.
  if (!client::ReadJsonTextFile(io.read, parsed.positional[1], &check.ruleFile, &error)) {
    check.send = false;
    check.refusal = error;
    return check;
  }
  const int32_t number = TableModuleNumber(parsed.positional[0]);
  const RuleFileReport report = CheckRuleFile(
      check.ruleFile, number < 0 ? std::nullopt : std::optional<int32_t>(number));
  const bool ok = OutcomeOf(report) == RuleFileOutcome::kTakenUnchanged;
  if (!ok || parsed.dryRun) check.report += ReportLines(report);
  const std::string refused = NotSentWithoutForce(report);
  // Tested before --force, so --strict wins when both are given. It counts the warnings too, which
  // can be there for a file that is itself OK, as with a module name outside the table.
  if (parsed.strict && (!ok || !warnings.empty())) {
    check.send = false;
    check.refusal = "nothing sent (--strict)";
  } else if (!refused.empty() && !parsed.force) {
    check.send = false;
    check.refusal = "nothing sent: " + refused + "; --force sends it anyway";
  }
  return check;
}

CommandOutput DryRun(const client::ParsedCommandLine& parsed, const ClientIo& io,
                     const SendCheck& check) {
  CommandOutput output;
  output.out = check.report;
  const std::string& module = parsed.positional[0];
  const int32_t number = TableModuleNumber(module);
  if (parsed.command == "adjust-rules") {
    output.out += "what the driver holds after an adjustment is the driver's own: no diff\n";
  } else if (number < 0) {
    output.out += "no diff: get-rules reads only modules of the module table\n";
  } else {
    // The one exchange of a dry run only reads. If it fails, the output says why, but the exit
    // code still follows check.send.
    const client::Exchange exchange =
        io.send(Envelope(CallWithString("GetFilterRulesEx", "ModuleID", module)), parsed.timeoutMs);
    if (!exchange.answered || exchange.answer.size() <= kProcessIdDigits) {
      output.out += "no diff: get-rules " + module + " " +
                    (exchange.answered ? "answered with the process id only" : exchange.error) +
                    "\n";
    } else if (parsed.command == "remove-rules") {
      rapidjson::Document document;
      json::ParseBounded(document, exchange.answer.c_str() + kProcessIdDigits);
      const rapidjson::Value* rules =
          rapidjson::Pointer("/root/NetFilterCtrl/Call/Rules").Get(document);
      // A path that is missing or leads to no array counts as 0 rules.
      const size_t count = rules != nullptr && rules->IsArray() ? rules->Size() : 0;
      output.out += module + " holds " + std::to_string(count) + " rule(s); remove-rules " +
                    "removes them all\n";
    } else {
      output.out += "the file (as the service would store it) against what " + module +
                    " holds now, file -> service:\n";
      // The diff gets the JSON without the process id, and the text that was judged rather than a
      // second reading of the file.
      output.out += FormatDiffReport(
          DiffRuleFile(check.ruleFile, exchange.answer.substr(kProcessIdDigits), number));
    }
  }
  if (check.send) {
    output.out += "dry run: nothing sent; without --dry-run the set would be sent\n";
    output.exitCode = kExitSuccess;
  } else {
    output.out += "dry run: nothing sent; without --dry-run: " + check.refusal + "\n";
    output.exitCode = kExitNothingDone;
  }
  return output;
}

}  // namespace toolkit
