#include "tools/client/vykctl_run.h"

#include <rapidjson/prettywriter.h>

#include "json/bounded_parse.h"
#include "tools/client/answer_reasons.h"
#include "tools/client/log_lines.h"
#include "tools/client/offline_commands.h"
#include "tools/client/read_back.h"
#include "tools/client/rules_send_check.h"
#include "tools/clientlib/answer_text.h"
#include "tools/clientlib/input_text.h"
#include "tools/clientlib/request_builder.h"

namespace toolkit {

namespace {

using client::ParsedCommandLine;

constexpr size_t kProcessIdDigits = 10;

CommandOutput Failure(int exitCode, const std::string& message) {
  return {"", "vykctl: " + message + "\n", exitCode};
}

// The words of a request without an answer, with the request id that the
// service's log would name.
CommandOutput NoAnswer(const client::Exchange& exchange) {
  std::string message = exchange.error;
  if (!exchange.requestId.empty()) message += " (request id " + exchange.requestId + ")";
  return Failure(2, message);
}

// The caller must have checked the ten digits, since stoul throws on text that starts with no
// number. Leading zeros do no harm in base ten: 0000001234 gives 1234.
uint32_t ProcessIdOf(const std::string& answer) {
  return static_cast<uint32_t>(std::stoul(answer.substr(0, kProcessIdDigits)));
}

// Asks for the process id: the host's, since the service lives in it.
bool AskProcessId(const ParsedCommandLine& parsed, const ClientIo& io, uint32_t* processId,
                  CommandOutput* failure) {
  const client::Exchange exchange =
      io.send(Envelope(R"({"Method":"GetSvcPID"})"), parsed.timeoutMs);
  if (!exchange.answered) {
    *failure = NoAnswer(exchange);
    return false;
  }
  // When every character is a digit the search gives npos, which is larger than 10, and when JSON
  // follows the digits it gives 10. So only a non-digit among the first ten makes the test true.
  // The size is tested on its own because a short answer of digits alone would pass the search.
  if (exchange.answer.size() < kProcessIdDigits ||
      exchange.answer.find_first_not_of("0123456789") < kProcessIdDigits) {
    *failure = Failure(2, "answer does not start with a process id: " + exchange.answer);
    return false;
  }
  *processId = ProcessIdOf(exchange.answer);
  return true;
}

// The log that `vykctl log` reads: the named one, the running host's, or,
// with no service answering, the one that a host wrote last.
bool FindLog(const ParsedCommandLine& parsed, const ClientIo& io, std::string* path,
             CommandOutput* output) {
  *path = parsed.logFile;
  if (!path->empty()) return true;
  uint32_t processId = 0;
  CommandOutput failure;
  if (AskProcessId(parsed, io, &processId, &failure)) {
    *path = ServiceLogPath("", processId, io);
    if (!path->empty()) return true;
    *output = Failure(2, "the service's host (process " + std::to_string(processId) +
                             ") does not say where its log is; give it as --log-file PATH");
    return false;
  }
  *path = io.newestKnownLog ? io.newestKnownLog() : std::string();
  std::string why = failure.err;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  if (path->empty()) {
    *output = failure;
    output->err = why +
                  "; no log lies where a host writes one (VykHost.log beside vykctl.exe, or the "
                  "installed service's in ProgramData): name it with --log-file PATH\n";
    return false;
  }
  output->err = why + "; this is " + *path + ", the log that a host wrote last\n";
  return true;
}

CommandOutput ShowLog(const ParsedCommandLine& parsed, const ClientIo& io) {
  std::string path;
  CommandOutput output;
  if (!FindLog(parsed, io, &path, &output)) return output;
  std::string bytes;
  std::string why;
  if (!io.read(path, &bytes, &why)) return Failure(2, "cannot read " + path + ": " + why);
  const client::InputText text = client::DecodeInputText(bytes);
  if (!text.ok) return Failure(2, path + ": no text: " + text.error);
  const std::string id = parsed.positional.empty() ? "" : parsed.positional[0];
  const auto lines = parsed.options.find("--lines");
  const size_t last = lines == parsed.options.end() ? 0 : std::stoul(lines->second);
  const LogSelection selection = SelectLogLines(text.utf8, id, last);
  if (parsed.options.count("--follow") != 0) {
    output.followPath = path;
    output.followRequestId = id;
    output.followFrom = bytes.size();
  }
  output.out = selection.lines;
  output.exitCode = 0;
  if (selection.found || !output.followPath.empty()) return output;
  output.exitCode = 1;
  if (selection.foldedLines != 0) {
    output.err += "vykctl: no line of " + path + " carries the request " + id +
                  "; the log counted " + std::to_string(selection.foldedLines) +
                  " failure lines alike but for their request ids instead of writing them (lines "
                  "\"N more lines like ... were not written\"): this request's may be among "
                  "them\n";
  } else if (selection.tagged) {
    output.err += "vykctl: no line of " + path + " carries the request " + id +
                  ": a request that goes through without a word logs nothing (a failed one logs "
                  "at least \"dispatch command " +
                  id + " error\")\n";
  } else {
    output.err += "vykctl: no line of " + path + " names the request " + id +
                  ": it went through (a failed request ends with the line \"dispatch command " +
                  id + " error\")\n";
  }
  return output;
}

CommandOutput StopHost(const ParsedCommandLine& parsed, const ClientIo& io) {
  uint32_t processId = 0;
  CommandOutput failure;
  if (!AskProcessId(parsed, io, &processId, &failure)) return failure;
  const std::string host = "the host (process " + std::to_string(processId) + ")";
  // The service control manager stops a service; a stop behind its back
  // would be taken for a crash and restarted by the recovery settings.
  if (io.runsAsService && io.runsAsService(processId)) {
    return Failure(2, host +
                          " runs as the Windows service VykNfDrvCtrl: stop it with "
                          "\"VykHost.exe stop\" or \"sc stop VykNfDrvCtrl\", as administrator");
  }
  switch (io.stopHost(processId, parsed.timeoutMs)) {
    case HostStop::kStopped:
      return {"", host + " has stopped\n", 0};
    case HostStop::kStillRunning:
      return {"",
              "vykctl: " + host + " was told to stop but still runs after " +
                  std::to_string(parsed.timeoutMs) + " ms\n",
              1};
    case HostStop::kNoStopEvent:
      break;
  }
  return Failure(2, host + " has no stop event Local\\VykHostStop-" + std::to_string(processId) +
                        ": it is no VykHost.exe, or one that is already stopping");
}

// A setting command's answer is its bare process id, whatever happened: the
// client reads back what it can and says which it was.
bool ReadsBack(const ParsedCommandLine& parsed) {
  return parsed.answer == client::Expected::kNothing && parsed.command != "raw";
}

CommandOutput ServiceCommand(const ParsedCommandLine& parsed, const ClientIo& io) {
  // What is said before the request goes out: what it sends, and what the
  // checks of a rule set found. Only the data asked for goes to stdout;
  // every word about it goes to stderr.
  const std::string before = parsed.notes;
  const SendCheck check = CheckBeforeSending(parsed, io);
  if (parsed.dryRun) {
    CommandOutput dry = DryRun(parsed, io, check);
    dry.err = before + dry.err;
    return dry;
  }
  if (!check.send) {
    return {"", before + check.report + "vykctl: " + check.refusal + "\n", kExitNothingDone};
  }
  const client::Exchange exchange = io.send(Envelope(parsed.callJson), parsed.timeoutMs);
  if (!exchange.answered) {
    CommandOutput failed = NoAnswer(exchange);
    failed.err = before + check.report + failed.err;
    return failed;
  }
  const client::ShownAnswer shown =
      client::ShowAnswer(exchange.answer, parsed.compact, parsed.answer);
  if (shown.exitCode == 2) {
    return {"", before + check.report + "vykctl: " + shown.text, kExitNothingDone};
  }
  const bool bare = shown.exitCode == 1;
  CommandOutput output{shown.data, before + check.report + shown.text, shown.exitCode};
  ReadBack readBack;
  if (bare && ReadsBack(parsed)) {
    // The answer's own line says nothing here: the read-back tells.
    output.err = before + check.report + shown.text.substr(0, shown.text.find('\n') + 1);
    readBack = ReadBackSetting(parsed, check.ruleFile, io);
    output.err += readBack.text;
    output.exitCode = ReadBackExitCode(readBack.verdict);
  } else if (bare && parsed.command == "raw") {
    output.exitCode = kExitNotVerifiable;
  }
  if (bare && readBack.verdict != ReadBackVerdict::kVerified) {
    BareAnswer bareAnswer;
    bareAnswer.command = parsed.command;
    bareAnswer.module = parsed.positional.empty() ? "" : parsed.positional[0];
    bareAnswer.requestId = exchange.requestId;
    bareAnswer.processId = ProcessIdOf(exchange.answer);
    bareAnswer.reportsData = parsed.answer == client::Expected::kData;
    bareAnswer.logFile = parsed.logFile;
    bareAnswer.timeoutMs = parsed.timeoutMs;
    bareAnswer.options = parsed.options;
    output.err += ReasonLines(bareAnswer, io);
  } else if (bare && !exchange.requestId.empty()) {
    // What the request logged (the reasons of rules its checks dropped, for
    // one) stays findable when all went well.
    output.err += "The request id was " + exchange.requestId + "; vykctl log " +
                  exchange.requestId + " shows its lines.\n";
  } else if (!bare && parsed.command == "get-super") {
    output.err += SuperAddressLines(exchange.answer.substr(kProcessIdDigits));
  }
  return output;
}

CommandOutput Diff(const ParsedCommandLine& parsed, const ClientIo& io) {
  const std::string& moduleName = parsed.positional[0];
  const int32_t module = TableModuleNumber(moduleName);
  if (module < 0) return Failure(3, NotAModule(moduleName));
  std::string file;
  std::string error;
  if (!client::ReadJsonTextFile(io.read, parsed.positional[1], &file, &error)) {
    return Failure(2, error);
  }
  // A file that is no JSON needs no answer to compare with.
  rapidjson::Document document;
  if (!client::ParseInputJson(file, &document, &error)) {
    return Failure(2, parsed.positional[1] + ": " + error);
  }
  const client::Exchange exchange = io.send(Envelope(parsed.callJson), parsed.timeoutMs);
  if (!exchange.answered) return NoAnswer(exchange);
  if (exchange.answer.size() <= kProcessIdDigits) {
    return Failure(2, "the service answered with its process id only: it could not report " +
                          moduleName + "'s rules. The service's log holds the reason.");
  }
  return DiffAgainstAnswer(file, exchange.answer.substr(kProcessIdDigits), module, parsed);
}

}  // namespace

CommandOutput RunVykctl(const std::vector<std::string>& args, const ClientIo& io, OsFacts& facts) {
  const ParsedCommandLine parsed = client::ParseCommandLine(args, io.read);
  using Outcome = ParsedCommandLine::Outcome;
  switch (parsed.outcome) {
    case Outcome::kHelp:
      return {parsed.text, "", 0};
    case Outcome::kUsageError:
      return {"", parsed.text, 3};
    case Outcome::kFileError:
      return {"", parsed.text, 2};
    case Outcome::kOffline:
      return AsJson(parsed, RunOfflineCommand(parsed, io, facts));
    case Outcome::kRequest:
      break;
  }
  if (parsed.command == "diff") return AsJson(parsed, Diff(parsed, io));
  if (parsed.command == "log") return ShowLog(parsed, io);
  if (parsed.command == "stop") return StopHost(parsed, io);
  return ServiceCommand(parsed, io);
}

}  // namespace toolkit
