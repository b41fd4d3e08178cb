/*
 * Runs the commands that vykctl can answer without a running service and turns each outcome into
 * stdout text, stderr text and an exit code. RunOfflineCommand picks a handler by name; the
 * handler takes its options from the parsed command line, reads and writes files through ClientIo,
 * and leaves the real work to the rule file check, the decoder, the packer or the gate. Exit code
 * 0 means nothing to report, 1 a finding, 2 nothing to work on and 3 a bad --module.
 * DiffAgainstAnswer gets the service's answer from its caller. The handlers share no state, but
 * AsJson depends on the form of message that Failure builds.
 */
#include "tools/client/offline_commands.h"

#include <rapidjson/prettywriter.h>

#include <cstdio>
#include <optional>

#include "json/bounded_parse.h"
#include "platform/platform.h"
#include "rules/rule_json_reader.h"
#include "rules/rule_packing.h"
#include "tools/client/offline_base.h"
#include "tools/client/packed_decode.h"
#include "tools/client/preflight.h"
#include "tools/client/rule_diff.h"
#include "tools/client/rule_file_check.h"
#include "tools/client/rule_set_json.h"
#include "tools/client/verdict_json.h"

namespace toolkit {

namespace {

using client::ParsedCommandLine;

// Stdout stays empty, which is how AsJson recognises a command without a result; the "vykctl: "
// prefix is the one that AsJson strips again.
CommandOutput Failure(int exitCode, const std::string& message) {
  return {"", "vykctl: " + message + "\n", exitCode};
}

// An option that is absent and one given an empty value both come back as an empty string, so
// callers treat the two alike.
std::string OptionOr(const ParsedCommandLine& parsed, const char* option) {
  const auto found = parsed.options.find(option);
  return found == parsed.options.end() ? std::string() : found->second;
}

// The module of --module; false (with the usage error) for a name that is
// neither in the module table nor a module number.
bool ModuleOption(const ParsedCommandLine& parsed, std::optional<int32_t>* module,
                  CommandOutput* error) {
  const std::string text = OptionOr(parsed, "--module");
  // Without the option *module is left as the caller set it, empty, which means no restriction to
  // one module.
  if (text.empty()) return true;
  const int32_t number = ModuleNumberOf(text);
  if (number < 0) {
    *error = Failure(3, "--module " + text +
                            " is no module name of the module table "
                            "(fw.module, arp.module, ...) nor a module number");
    return false;
  }
  *module = number;
  return true;
}

std::string PrettyJson(const std::string& text, bool compact) {
  rapidjson::Document document;
  // Text that does not parse is returned unchanged, so the formatting step never loses the output.
  if (compact || !json::ParseBounded(document, text.c_str())) return text;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The one problem that left nothing to work on, as a line's text.
std::string ProblemText(const ProblemList& problems) {
  // Only the first problem is worded; its pointer, when there is one, goes in front to show the
  // place in the file.
  if (problems.empty()) return "no rule set";
  const Problem& first = problems.front();
  return (first.pointer.empty() ? "" : first.pointer + ": ") + first.text;
}

// The cast keeps a negative HRESULT at eight digits: -2147467262 prints as 0x80004002.
std::string HexResult(int32_t result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(result));
  return text;
}

CommandOutput Validate(const ParsedCommandLine& parsed, const ClientIo& io) {
  std::optional<int32_t> module;
  CommandOutput result;
  if (!ModuleOption(parsed, &module, &result)) return result;
  std::string text;
  std::string error;
  if (!client::ReadJsonTextFile(io.read, parsed.positional[0], &text, &error)) {
    return Failure(2, error);
  }
  const RuleFileReport report = CheckRuleFile(text, module);
  // A file that does not parse is exit code 2, not 1: there were no rules to judge.
  if (!report.parsed) {
    return Failure(2, parsed.positional[0] + ": " + ProblemText(report.problems));
  }
  // Findings are a result and not a failure to run, so the report goes to stdout in both forms and
  // only the exit code tells them apart.
  const int exitCode = report.Clean() ? 0 : 1;
  if (WantsJson(parsed)) return {ValidateJson(report, exitCode, parsed.compact), "", exitCode};
  return {FormatRuleFileReport(report), "", exitCode};
}

CommandOutput Decode(const ParsedCommandLine& parsed, const ClientIo& io) {
  std::optional<int32_t> module;
  CommandOutput result;
  if (!ModuleOption(parsed, &module, &result)) return result;
  std::string bytes;
  std::string why;
  // The packed set is binary, so its bytes are taken as they are and not through the JSON text
  // reader that the other commands use.
  if (!io.read(parsed.positional[0], &bytes, &why)) {
    return Failure(2, "cannot read " + parsed.positional[0] + ": " + why);
  }
  const DecodeReport report =
      DecodePackedRules(std::vector<uint8_t>(bytes.begin(), bytes.end()), module);
  if (WantsJson(parsed)) {
    // Any problem makes a decoded set exit with 1, even when every rule was kept: bytes left over
    // after the last rule are enough.
    const int exitCode = !report.decoded ? 2 : report.problems.empty() ? 0 : 1;
    return {DecodeJson(report, exitCode, parsed.compact), "", exitCode};
  }
  // The JSON alone on stdout, so that it can be saved as a rule file.
  result.err = FormatProblems(report.problems, "");
  if (!report.decoded) {
    result.exitCode = 2;
    return result;
  }
  result.out = PrettyJson(report.json, parsed.compact) + "\n";
  // The two numbers differ when validation drops rules or the bytes end early, for example "2
  // rule(s) decoded of 3 announced".
  result.err += std::to_string(report.kept) + " rule(s) decoded of " +
                std::to_string(report.announced) + " announced\n";
  result.exitCode = report.problems.empty() ? 0 : 1;
  return result;
}

// The rule file packed as the service packs the rules of "SetFilterRulesEx".
CommandOutput Pack(const ParsedCommandLine& parsed, const ClientIo& io) {
  const std::string& path = parsed.positional[0];
  const std::string out = OptionOr(parsed, "--out");
  std::string text;
  std::string error;
  if (!client::ReadJsonTextFile(io.read, path, &text, &error)) return Failure(2, error);
  rapidjson::Document document;
  ProblemList problems;
  // The returned value is still read by ReadFilterRuleSet below, so the document has to stay alive
  // and unchanged until then.
  const rapidjson::Value* call = ParseRuleSetJson(text, &document, &problems);
  if (call == nullptr) return Failure(2, path + ": " + ProblemText(problems));
  // This must come before ReadFilterRuleSet and the packer, which are service code and take their
  // objects from the base library.
  if (!InstallOfflineBase()) return Failure(2, "the service's rule code cannot be run here");
  FilterRuleSet set;
  const vyk::HResult read = ReadFilterRuleSet(*call, &set);
  // Only negative results are failures; a positive HRESULT such as S_FALSE still goes on to
  // packing.
  if (read < 0) {
    return Failure(2, path + ": the service refuses this rule set (" + HexResult(read) +
                          "); vykctl validate " + path + " says why");
  }
  const size_t rules = set.rules.size();
  // The packed set counts its rules in 8 bits: beyond 255 the count wraps
  // and the set reads back as other rules than it holds.
  const size_t reaching = CheckRuleFile(text, std::nullopt).ReachingDriver();
  // The limit applies to the rules that reach the driver, not to those in the file: 260 rules of
  // which 10 are dropped still fit. With 300 reaching it, the message gives the wrapped count as
  // 300 % 256 = 44.
  if (reaching > kMaxPackedRules) {
    return Failure(2, path + ": " + std::to_string(reaching) +
                          " rules reach the driver, more than the " +
                          std::to_string(kMaxPackedRules) +
                          " that a packed set can count (the count would read " +
                          std::to_string(reaching % 256) + "); nothing written");
  }
  // The size is worked out before packing, and the packer reports in written how much of the
  // buffer it really used.
  std::vector<uint8_t> bytes(GetPackedSize(&set));
  uint32_t written = 0;
  const vyk::HResult packed =
      SerializeFilterRule(&set, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
  if (packed < 0) {
    return Failure(2, path + ": the service cannot pack this rule set (" + HexResult(packed) +
                          "); vykctl validate " + path + " says why");
  }
  // Only the first written bytes go to the file; the rest of the buffer is not part of the set.
  if (!io.write(out, std::string(bytes.begin(), bytes.begin() + written), &error)) {
    return Failure(2, "cannot write " + out + ": " + error);
  }
  std::string summary = std::to_string(written) + " bytes written to " + out + ", the packed set";
  // S_FALSE means that a set was written but is smaller than the file's, hence exit code 1
  // although the output file exists.
  if (packed == vyk::kS_FALSE) {
    return {"",
            summary + " without the rules that the service's checks drop (vykctl validate " + path +
                " says which)\n",
            1};
  }
  return {"", summary + " of all " + std::to_string(rules) + " rule(s)\n", 0};
}

CommandOutput Preflight(const ParsedCommandLine& parsed, OsFacts& facts) {
  const std::string entbw = OptionOr(parsed, "--entbw");
  std::optional<std::u16string> path;
  // With no --entbw the path stays empty and the gate consults the file that it finds itself.
  if (!entbw.empty()) path = platform::Utf8ToUtf16(entbw.data(), entbw.size());
  const GateReport gate = ExplainGate(facts, path);
  const DriverLibraryReport driver = CheckDriverLibrary();
  // Both checks must pass: an allowing gate with a driver library that does not load still gives
  // 1.
  const int exitCode = gate.allowed && driver.loaded ? 0 : 1;
  if (WantsJson(parsed))
    return {PreflightJson(gate, driver, exitCode, parsed.compact), "", exitCode};
  return {FormatPreflight(gate, &driver), "", exitCode};
}

}  // namespace

// Any command other than the first three runs as preflight, so the caller must have checked the
// name beforehand.
CommandOutput RunOfflineCommand(const ParsedCommandLine& parsed, const ClientIo& io,
                                OsFacts& facts) {
  if (parsed.command == "validate") return Validate(parsed, io);
  if (parsed.command == "decode") return Decode(parsed, io);
  if (parsed.command == "pack") return Pack(parsed, io);
  return Preflight(parsed, facts);
}

CommandOutput DiffAgainstAnswer(const std::string& file, const std::string& answerJson,
                                int32_t moduleNumber, const ParsedCommandLine& parsed) {
  const DiffReport report = DiffRuleFile(file, answerJson, moduleNumber);
  // An empty list of differences is not enough: a report for which AllLeftOut holds also gives
  // exit code 1.
  const bool same = report.differences.empty() && !AllLeftOut(report);
  const int exitCode = !report.compared ? 2 : same ? 0 : 1;
  if (WantsJson(parsed)) return {DiffJson(report, exitCode, parsed.compact), "", exitCode};
  // As text, a comparison that could not be made goes to stderr, while the JSON form above always
  // uses stdout.
  if (!report.compared) return {"", FormatDiffReport(report), 2};
  return {FormatDiffReport(report), "", exitCode};
}

// The presence of the option decides; its value is not looked at.
bool WantsJson(const ParsedCommandLine& parsed) { return parsed.options.count("--json") != 0; }

CommandOutput AsJson(const ParsedCommandLine& parsed, CommandOutput output) {
  // Output that a command has already put on stdout is passed through untouched, so its own JSON
  // is not replaced.
  if (!WantsJson(parsed) || !output.out.empty()) return output;
  // Nothing to work on: the words of the message, as JSON too.
  std::string error = output.err;
  // Searching backwards from position 0 tests the start of the text only. "vykctl: cannot read
  // a.bin" becomes "cannot read a.bin"; the copy is trimmed, so stderr keeps the full message.
  if (error.rfind("vykctl: ", 0) == 0) error.erase(0, 8);
  while (!error.empty() && error.back() == '\n') error.pop_back();
  output.out = ErrorJson(parsed.command, error, output.exitCode, parsed.compact);
  return output;
}

}  // namespace toolkit
