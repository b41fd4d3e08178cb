#include "tools/client/read_back.h"

#include <rapidjson/pointer.h>

#include "json/bounded_parse.h"
#include "tools/client/answer_reasons.h"
#include "tools/client/rule_diff.h"
#include "tools/clientlib/cli_commands.h"

namespace toolkit {

namespace {

constexpr size_t kProcessIdDigits = 10;

ReadBack Verified(std::string text) { return {ReadBackVerdict::kVerified, "verified: " + text}; }
ReadBack NotAsSent(std::string text) {
  return {ReadBackVerdict::kNotAsSent, "NOT AS SENT: " + text};
}
ReadBack NotVerifiable(std::string text) {
  return {ReadBackVerdict::kNotVerifiable, "not verifiable: " + text};
}

// The "Call" object of a reading command's answer; null when the service
// answered with its process id only (or with no JSON), `why` then says so.
const rapidjson::Value* AskCall(const ClientIo& io, uint32_t timeoutMs, const std::string& call,
                                const std::string& command, rapidjson::Document* document,
                                std::string* why) {
  const client::Exchange exchange = io.send(Envelope(call), timeoutMs);
  if (!exchange.answered) {
    *why = command + " got no answer (" + exchange.error + ")";
    return nullptr;
  }
  if (exchange.answer.size() <= kProcessIdDigits) {
    *why = command + " answered with the process id only";
    return nullptr;
  }
  const rapidjson::Value* found = nullptr;
  if (json::ParseBounded(*document, exchange.answer.c_str() + kProcessIdDigits)) {
    found = rapidjson::Pointer("/root/NetFilterCtrl/Call").Get(*document);
  }
  if (found == nullptr || !found->IsObject()) {
    *why = command + " answered with no \"Call\" object";
    return nullptr;
  }
  return found;
}

std::string ModuleOf(const client::ParsedCommandLine& parsed) {
  return parsed.positional.empty() ? std::string() : parsed.positional[0];
}

// The answer's JSON after the process id, for the rule diff.
std::string CallJson(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

ReadBack Rules(const client::ParsedCommandLine& parsed, const std::string& ruleFile,
               const ClientIo& io) {
  const std::string module = ModuleOf(parsed);
  const int32_t number = TableModuleNumber(module);
  if (number < 0) {
    return NotVerifiable("get-rules reads back only modules of the module table, and " + module +
                         " is none\n");
  }
  const std::string getRules = "get-rules " + module;
  rapidjson::Document document;
  std::string why;
  const rapidjson::Value* call = AskCall(
      io, parsed.timeoutMs, CallWithString("GetFilterRulesEx", "ModuleID", module), getRules,
      &document, &why);
  if (call == nullptr) {
    return NotVerifiable(why +
                         " (it does so when the driver holds rules for the module that do not "
                         "read back, and when it does not run)\n");
  }
  if (parsed.command == "remove-rules") {
    const auto rules = call->FindMember("Rules");
    const size_t left = rules != call->MemberEnd() && rules->value.IsArray() ? rules->value.Size()
                                                                             : 0;
    if (left == 0) return Verified(getRules + " reads back no rule\n");
    return NotAsSent(getRules + " still reads back " + std::to_string(left) + " rule(s)\n");
  }
  const DiffReport diff = DiffRuleFile(ruleFile, CallJson(document), number, DiffBasis::kAsStored);
  if (!diff.compared) return NotVerifiable(FormatDiffReport(diff));
  if (diff.differences.empty()) {
    return Verified(getRules + " reads back the " + std::to_string(diff.serviceRules) +
                    " rule(s) that validate predicted\n");
  }
  std::string text = getRules + " reads back other rules than validate predicted (file -> "
                     "service):\n";
  const std::string lines = FormatDiffReport(diff);
  for (size_t start = 0; start < lines.size();) {
    const size_t end = lines.find('\n', start);
    text += "  " + lines.substr(start, end - start) + "\n";
    start = end == std::string::npos ? lines.size() : end + 1;
  }
  return NotAsSent(text);
}

ReadBack Super(const client::ParsedCommandLine& parsed, const ClientIo& io) {
  rapidjson::Document sent;
  json::ParseBounded(sent, parsed.callJson.c_str());
  rapidjson::Document document;
  std::string why;
  const rapidjson::Value* call =
      AskCall(io, parsed.timeoutMs, R"({"Method":"GetSuper"})", "get-super", &document, &why);
  if (call == nullptr) return NotVerifiable(why + "\n");
  std::string differences;
  for (const char* key :
       {"uSuperIP", "uPort", "uSuperIP1", "uPort1", "uSuperIP2", "uPort2", "bSuperLan"}) {
    const auto want = sent.FindMember(key);
    const auto got = call->FindMember(key);
    if (want == sent.MemberEnd()) continue;
    const bool same = got != call->MemberEnd() && got->value.IsUint() &&
                      got->value.GetUint() == want->value.GetUint();
    if (same) continue;
    differences += std::string("  ") + key + ": sent " + std::to_string(want->value.GetUint()) +
                   ", reads back " +
                   (got != call->MemberEnd() && got->value.IsUint()
                        ? std::to_string(got->value.GetUint())
                        : std::string("nothing")) +
                   "\n";
  }
  if (differences.empty()) return Verified("get-super reads back the values sent\n");
  return NotAsSent("get-super reads back other values than were sent:\n" + differences);
}

ReadBack Running(const client::ParsedCommandLine& parsed, const ClientIo& io) {
  const bool installing = parsed.command == "install";
  rapidjson::Document document;
  std::string why;
  const rapidjson::Value* call =
      AskCall(io, parsed.timeoutMs, R"({"Method":"IsRunning"})", "status", &document, &why);
  if (call == nullptr) return NotVerifiable(why + " (the service has no driver I/O object)\n");
  const auto running = call->FindMember("Running");
  if (running == call->MemberEnd() || !running->value.IsInt()) {
    return NotVerifiable("status answered without \"Running\"\n");
  }
  const int value = running->value.GetInt();
  if ((value != 0) == installing) {
    return Verified(std::string("status reads back \"Running\":") + std::to_string(value) +
                    (installing ? ", the driver runs\n" : ", the driver does not run\n"));
  }
  return NotAsSent(std::string("status reads back \"Running\":") + std::to_string(value) +
                   (installing ? ": the driver does not run after the install\n"
                               : ": the driver still runs after the uninstall\n"));
}

}  // namespace

std::string Envelope(const std::string& callJson) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)" + callJson + "}}}";
}

std::string CallWithString(const char* method, const char* key, const std::string& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("Method");
  writer.String(method);
  writer.Key(key);
  writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

ReadBack ReadBackSetting(const client::ParsedCommandLine& parsed, const std::string& ruleFile,
                         const ClientIo& io) {
  const std::string& command = parsed.command;
  if (command == "set-rules" || command == "remove-rules") return Rules(parsed, ruleFile, io);
  if (command == "set-super") return Super(parsed, io);
  if (command == "install" || command == "uninstall") return Running(parsed, io);
  if (command == "adjust-rules") {
    return NotVerifiable(
        "what an adjustment does with the module's rules of a rule type is the driver's own; "
        "get-cached-rules " +
        ModuleOf(parsed) + " --rule-type N shows the rules that the driver has cached\n");
  }
  if (command == "enable-bw") {
    return NotVerifiable(
        "no command reads the Bw switch back (bw-status reports whether the driver runs, as "
        "status does)\n");
  }
  if (command == "set-debug-level") {
    return NotVerifiable("no command reads the driver's debug level back\n");
  }
  if (command == "update") {
    return NotVerifiable(
        "no answer tells whether an update went through; vykctl version shows the running "
        "driver's version\n");
  }
  return NotVerifiable("the service answers any method with its process id alone\n");
}

int ReadBackExitCode(ReadBackVerdict verdict) {
  switch (verdict) {
    case ReadBackVerdict::kVerified:
      return kExitSuccess;
    case ReadBackVerdict::kNotAsSent:
      return kExitRefusedOrDifferent;
    case ReadBackVerdict::kNotVerifiable:
      break;
  }
  return kExitNotVerifiable;
}

}  // namespace toolkit
