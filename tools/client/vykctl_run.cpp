#include "tools/client/vykctl_run.h"

#include <rapidjson/prettywriter.h>

#include <optional>

#include "json/bounded_parse.h"
#include "platform/platform.h"
#include "tools/client/packed_decode.h"
#include "tools/client/preflight.h"
#include "tools/client/rule_diff.h"
#include "tools/client/rule_file_check.h"
#include "tools/clientlib/answer_text.h"
#include "tools/clientlib/request_builder.h"

namespace toolkit {

namespace {

using client::ParsedCommandLine;

constexpr size_t kProcessIdDigits = 10;

// The number of a module name of the table (not a bare number, which the
// service's reading methods do not take); -1 for anything else.
int32_t TableModuleNumber(const std::string& name) {
  if (name.find_first_not_of("0123456789") == std::string::npos) return -1;
  return ModuleNumberOf(name);
}

std::string NotAModule(const std::string& name) {
  return name +
         " is no module name of the module table (fw.module, arp.module, ...; compared "
         "exactly, letter case included): the service reports no rules for it";
}

CommandOutput Failure(int exitCode, const std::string& message) {
  return {"", "vykctl: " + message + "\n", exitCode};
}

std::string OptionOr(const ParsedCommandLine& parsed, const char* option) {
  const auto found = parsed.options.find(option);
  return found == parsed.options.end() ? std::string() : found->second;
}

// The module of --module; false (with the usage error) for a name that is
// neither in the module table nor a module number.
bool ModuleOption(const ParsedCommandLine& parsed, std::optional<int32_t>* module,
                  CommandOutput* error) {
  const std::string text = OptionOr(parsed, "--module");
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
  if (compact || !json::ParseBounded(document, text.c_str())) return text;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The --module and the contents of FILE of validate and decode.
bool ModuleAndFile(const ParsedCommandLine& parsed, const client::FileReader& read,
                   std::optional<int32_t>* module, std::string* contents, CommandOutput* error) {
  if (!ModuleOption(parsed, module, error)) return false;
  if (read(parsed.positional[0], contents)) return true;
  *error = Failure(2, "cannot read " + parsed.positional[0]);
  return false;
}

CommandOutput Validate(const ParsedCommandLine& parsed, const client::FileReader& read) {
  std::optional<int32_t> module;
  std::string text;
  CommandOutput result;
  if (!ModuleAndFile(parsed, read, &module, &text, &result)) return result;
  const RuleFileReport report = CheckRuleFile(text, module);
  return {FormatRuleFileReport(report), "", report.Clean() ? 0 : 1};
}

CommandOutput Decode(const ParsedCommandLine& parsed, const client::FileReader& read) {
  std::optional<int32_t> module;
  std::string bytes;
  CommandOutput result;
  if (!ModuleAndFile(parsed, read, &module, &bytes, &result)) return result;
  const DecodeReport report =
      DecodePackedRules(std::vector<uint8_t>(bytes.begin(), bytes.end()), module);
  // The JSON alone on stdout, so that it can be saved as a rule file.
  result.err = FormatProblems(report.problems, "");
  if (!report.decoded) {
    result.exitCode = 2;
    return result;
  }
  result.out = PrettyJson(report.json, parsed.compact) + "\n";
  result.err += std::to_string(report.kept) + " rule(s) decoded of " +
                std::to_string(report.announced) + " announced\n";
  result.exitCode = report.problems.empty() ? 0 : 1;
  return result;
}

CommandOutput Preflight(const ParsedCommandLine& parsed, OsFacts& facts) {
  const std::string entbw = OptionOr(parsed, "--entbw");
  std::optional<std::u16string> path;
  if (!entbw.empty()) path = platform::Utf8ToUtf16(entbw.data(), entbw.size());
  const GateReport gate = ExplainGate(facts, path);
  const DriverLibraryReport driver = CheckDriverLibrary();
  return {FormatPreflight(gate, &driver), "", gate.allowed && driver.loaded ? 0 : 1};
}

CommandOutput Diff(const ParsedCommandLine& parsed, const client::FileReader& read,
                   const Sender& send) {
  const std::string& moduleName = parsed.positional[0];
  const int32_t module = TableModuleNumber(moduleName);
  if (module < 0) return Failure(3, NotAModule(moduleName));
  std::string file;
  if (!read(parsed.positional[1], &file)) return Failure(2, "cannot read " + parsed.positional[1]);
  rapidjson::Document call;
  json::ParseBounded(call, parsed.callJson.c_str());
  const client::Exchange exchange = send(client::CommandJson(call), parsed.timeoutMs);
  if (!exchange.answered) return Failure(2, exchange.error);
  if (exchange.answer.size() <= kProcessIdDigits) {
    return Failure(2, "the service answered with its process id only: it could not report " +
                          moduleName + "'s rules. The service's log holds the reason.");
  }
  const DiffReport report = DiffRuleFile(file, exchange.answer.substr(kProcessIdDigits), module);
  if (!report.compared) return {"", FormatDiffReport(report), 2};
  return {FormatDiffReport(report), "", report.differences.empty() ? 0 : 1};
}

}  // namespace

CommandOutput RunVykctl(const std::vector<std::string>& args, const client::FileReader& read,
                        const Sender& send, OsFacts& facts) {
  const ParsedCommandLine parsed = client::ParseCommandLine(args, read);
  using Outcome = ParsedCommandLine::Outcome;
  switch (parsed.outcome) {
    case Outcome::kHelp:
      return {parsed.text, "", 0};
    case Outcome::kUsageError:
      return {"", parsed.text, 3};
    case Outcome::kOffline:
      if (parsed.command == "validate") return Validate(parsed, read);
      if (parsed.command == "decode") return Decode(parsed, read);
      return Preflight(parsed, facts);
    case Outcome::kRequest:
      break;
  }
  if (parsed.command == "diff") return Diff(parsed, read, send);
  rapidjson::Document call;
  json::ParseBounded(call, parsed.callJson.c_str());
  const client::Exchange exchange = send(client::CommandJson(call), parsed.timeoutMs);
  if (!exchange.answered) return Failure(2, exchange.error);
  const client::ShownAnswer shown =
      client::ShowAnswer(exchange.answer, parsed.compact, parsed.answer);
  if (shown.exitCode == 2) return {"", "vykctl: " + shown.text, 2};
  CommandOutput output{shown.text, "", shown.exitCode};
  if (shown.exitCode == 1 && !exchange.requestId.empty()) {
    output.out += "The request id was " + exchange.requestId +
                  "; the service's log names it in the line of a failed request.\n";
  }
  // The one failure of the reading methods that the client can name itself.
  const bool readsModule = parsed.command == "get-rules" || parsed.command == "get-cached-rules";
  if (shown.exitCode == 1 && readsModule && TableModuleNumber(parsed.positional[0]) < 0) {
    output.out += NotAModule(parsed.positional[0]) + ".\n";
  }
  return output;
}

}  // namespace toolkit
