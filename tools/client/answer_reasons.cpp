/*
 * Explains an answer that does not say whether a command worked, and spells out address numbers
 * for the reader. ReasonLines joins the request id, the place of the log and a likely cause. The
 * cause comes from what is known of the command first, and from a second request, IsRunning, just
 * where that settles nothing. Requests and the log lookup go through the ClientIo passed in, so a
 * caller can replace both.
 */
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
// (no driver I/O object), -2 for no answer at all.
int RunningState(const ClientIo& io, uint32_t timeoutMs) {
  const client::Exchange probe = io.send(
      R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"IsRunning"}}}})", timeoutMs);
  if (!probe.answered) return -2;
  // Nothing follows the id, so there is no JSON to parse; this also keeps the offset below within
  // the text.
  if (probe.answer.size() <= kProcessIdDigits) return -1;
  rapidjson::Document document;
  if (!json::ParseBounded(document, probe.answer.c_str() + kProcessIdDigits)) return -2;
  const rapidjson::Value* running =
      rapidjson::Pointer("/root/NetFilterCtrl/Call/Running").Get(document);
  return running != nullptr && running->IsInt() ? (running->GetInt() != 0 ? 1 : 0) : -2;
}

constexpr char kNoDriverObject[] =
    "the service has no driver I/O object (IsRunning fails too): VykNfDrvCtrlIO.dll is "
    "missing beside the service or does not load; vykctl preflight, run beside the service, "
    "tells which";

std::string LikelyCause(const BareAnswer& bare, const ClientIo& io) {
  const bool readsModule = bare.command == "get-rules" || bare.command == "get-cached-rules";
  // Checked before any request is sent, as a wrong name explains the bare answer whatever state
  // the driver is in.
  if (readsModule && TableModuleNumber(bare.module) < 0) return NotAModule(bare.module);
  if (bare.command == "status") return kNoDriverObject;
  if (bare.command == "raw") return {};  // any method, nothing known of it
  // Sends one more request and may wait for the command's time-out again. A running driver and a
  // probe without a usable answer both end in no cause.
  const int running = RunningState(io, bare.timeoutMs);
  if (running == -1) return kNoDriverObject;
  if (running == 0) {
    return "the driver is not running (IsRunning answers \"Running\":0); vykctl install "
           "installs it";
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
  // A path given by the user wins over the host's own report, and the lookup may be unset, in
  // which case the path stays empty.
  if (!logFile.empty()) return logFile;
  return io.logPathOf ? io.logPathOf(processId) : std::string();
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
  const std::string cause = LikelyCause(bare, io);
  if (!cause.empty()) {
    // A command that should report data has certainly failed when it gets a bare answer; for the
    // others the answer looks the same on success, so the cause is put as a condition.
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
