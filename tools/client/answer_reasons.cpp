#include "tools/client/answer_reasons.h"

#include <rapidjson/pointer.h>

#include "json/bounded_parse.h"
#include "tools/client/packed_decode.h"
#include "tools/clientlib/cli_commands.h"

namespace toolkit {

namespace {

// An answer starts with the process id in this many digits, and its JSON, if there is one, follows
// directly.
constexpr size_t kProcessIdDigits = 10;

// What "IsRunning" answers: 1 or 0 for "Running", -1 for a bare process id
// (no driver I/O object), -2 for no answer at all. `requestId` is the
// probe's own, which the lines it leaves in the service's log carry.
int RunningState(const ClientIo& io, uint32_t timeoutMs, std::string* requestId) {
  const client::Exchange probe = io.send(
      R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"IsRunning"}}}})", timeoutMs);
  *requestId = probe.requestId;
  if (!probe.answered) return -2;
  if (probe.answer.size() <= kProcessIdDigits) return -1;
  rapidjson::Document document;
  if (!json::ParseBounded(document, probe.answer.c_str() + kProcessIdDigits)) return -2;
  const rapidjson::Value* running =
      rapidjson::Pointer("/root/NetFilterCtrl/Call/Running").Get(document);
  return running != nullptr && running->IsInt() ? (running->GetInt() != 0 ? 1 : 0) : -2;
}

// `probe`: how the client learnt it, e.g. "IsRunning fails too".
std::string NoDriverObject(const std::string& probe) {
  return "the service has no driver I/O object (" + probe +
         "): VykNfDrvCtrlIO.dll is missing beside the service or does not load; vykctl "
         "preflight, run beside the service, tells which";
}

// A refusal that the client can name from the request alone: the service
// logs its reason at trace level only, or not at all.
std::string KnownRefusal(const BareAnswer& bare) {
  const bool readsModule = bare.command == "get-rules" || bare.command == "get-cached-rules";
  if (readsModule && TableModuleNumber(bare.module) < 0) return NotAModule(bare.module);
  for (const char* option : {"--flags", "--rule-type"}) {
    const auto given = bare.options.find(option);
    if (given != bare.options.end() && given->second == "4294967295") {
      return std::string(option) + " 4294967295 is refused by the service (its log says so " +
             "only at trace level)";
    }
  }
  return {};
}

std::string LikelyCause(const BareAnswer& bare, const ClientIo& io) {
  if (bare.command == "status") return NoDriverObject("IsRunning fails");
  if (bare.command == "raw") return {};  // any method, nothing known of it
  std::string probeId;
  const int running = RunningState(io, bare.timeoutMs, &probeId);
  // The probe is a request of its own: its id, said here, tells its lines
  // in the log from those of the request that the user made.
  const std::string isRunning = "IsRunning, vykctl's own request " + probeId + ",";
  if (running == -1) return NoDriverObject(isRunning + " fails too");
  if (running == 0) {
    return "the driver is not running (" + isRunning +
           " answers \"Running\":0); vykctl install installs it";
  }
  return {};
}

}  // namespace

int32_t TableModuleNumber(const std::string& name) {
  // Refuses plain numbers, so "1" is not taken as a module name. An empty name has no other
  // character either and also gives -1.
  if (name.find_first_not_of("0123456789") == std::string::npos) return -1;
  return ModuleNumberOf(name);
}

std::string NotAModule(const std::string& name) {
  return name +
         " is no module name of the module table (fw.module, arp.module, ...; compared "
         "exactly, letter case included): the service reports no rules for it";
}

std::string ServiceLogPath(const std::string& logFile, uint32_t processId, const ClientIo& io) {
  if (!logFile.empty()) return logFile;
  const std::string published = io.logPathOf ? io.logPathOf(processId) : std::string();
  if (!published.empty()) return published;
  // The service runs in a session of its own, whose named objects another
  // session does not see; its log lies where its install put it.
  const bool service = io.runsAsService && io.runsAsService(processId);
  return service && io.serviceLogPath ? io.serviceLogPath() : std::string();
}

std::string ReasonLines(const BareAnswer& bare, const ClientIo& io) {
  std::string text;
  if (!bare.requestId.empty()) {
    text += "The request id was " + bare.requestId +
            "; the service's log names it in the line of a failed request.\n";
  }
  const std::string log = ServiceLogPath(bare.logFile, bare.processId, io);
  if (!log.empty()) {
    text += "The service's log is " + log + "; vykctl log " + bare.requestId +
            " shows the lines of this request.\n";
  } else {
    text += "The service's host does not say where its log is; give it as --log-file PATH.\n";
  }
  const std::string refusal = KnownRefusal(bare);
  if (!refusal.empty()) {
    text += std::string(bare.reportsData ? "Likely cause: " : "The service refuses it: ") +
            refusal + ".\n";
    return text;
  }
  const std::string cause = LikelyCause(bare, io);
  if (!cause.empty()) {
    text += std::string(bare.reportsData ? "Likely cause: " : "If it failed, the likely cause: ") +
            cause + ".\n";
  }
  return text;
}

std::string SuperAddressLines(const std::string& answerJson) {
  rapidjson::Document document;
  if (!json::ParseBounded(document, answerJson.c_str())) return {};
  const rapidjson::Value* call = rapidjson::Pointer("/root/NetFilterCtrl/Call").Get(document);
  if (call == nullptr || !call->IsObject()) return {};
  std::string text;
  for (const char* key : {"uSuperIP", "uSuperIP1", "uSuperIP2"}) {
    const auto member = call->FindMember(key);
    // Members that are absent or no unsigned integer are passed over, so an answer without
    // addresses gives an empty text.
    if (member == call->MemberEnd() || !member->value.IsUint()) continue;
    text += std::string(key) + " " + std::to_string(member->value.GetUint()) + " is " +
            client::DottedAddress(member->value.GetUint()) + "\n";
  }
  return text;
}

}  // namespace toolkit
