#include "tools/clientlib/cli_commands.h"

#include <set>
#include <sstream>

#include "tools/clientlib/input_text.h"
#include "tools/clientlib/subcommands.h"
#include "version/vyk_version.h"

namespace client {

namespace {

using Args = std::vector<std::string>;

constexpr char kPidOnlyNote[] =
    "The service answers with its process id alone, which is all it ever says\n"
    "for this command: success and failure look the same. vykctl then reads back\n"
    "what it can and says \"verified\", \"NOT AS SENT\" (with the difference) or\n"
    "\"not verifiable\" (with why); a failure's reason is in the service's log\n"
    "(vykctl log REQUEST-ID shows it).\n";

constexpr char kPidOnlyExit[] =
    "Exit: 0 sent and verified by reading back, 1 not as sent (the read-back\n"
    "differs), 2 nothing sent (a file that cannot be used, a check that keeps it\n"
    "back) or no answer, 3 usage error, 4 sent, but not verifiable.\n";

constexpr char kGlobalOptions[] =
    "Options, anywhere on the line: --compact (JSON on one line), --timeout MS\n"
    "(how long to wait for the service, 5000 unless given), --strict (a rules\n"
    "file is sent only when validate says OK), --force (send a rule set that\n"
    "the checks keep back), --dry-run (a rule command checks and compares, and\n"
    "sends nothing), --log-file PATH (the service's log, where the host does\n"
    "not tell it), --help.\n";

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?";
}

std::string GeneralHelp() {
  std::string text =
      "usage: vykctl COMMAND [ARGS] [OPTIONS]\n"
      "Sends one command to the network filter driver control service and prints\n"
      "its process id and JSON answer, or works on rule files by itself.\n";
  text += kGlobalOptions;
  text +=
      "Exit: 0 done and checked (or the data asked for), 1 not done as asked\n"
      "(refused, different from what was sent, problems found), 2 nothing done (a\n"
      "file that cannot be used, nothing sent, no answer), 3 usage, 4 sent but not\n"
      "verifiable; 'vykctl help COMMAND' (or COMMAND --help) describes one command\n"
      "and its exit codes. vykctl --version tells vykctl's version.\n"
      "commands of the service:\n";
  for (const bool ownWork : {false, true}) {
    if (ownWork)
      text += "commands of the client (validate, decode, pack and preflight need no service):\n";
    for (const Subcommand& sub : Subcommands()) {
      // diff, log and stop ask the service but do their own work on the answer.
      const std::string name = sub.name;
      const bool clientCommand = sub.offline || name == "diff" || name == "log" || name == "stop";
      if (clientCommand == ownWork) text += "  " + std::string(sub.usage) + "\n";
    }
  }
  return text;
}

std::string CommandHelp(const Subcommand& sub) {
  std::string text = "usage: vykctl " + std::string(sub.usage) + "\n" + sub.help;
  const bool pidOnly = sub.method != nullptr && sub.answer == Expected::kNothing;
  if (pidOnly) text += kPidOnlyNote;
  // A table entry without exit codes gets the text for answers with a process id alone. That text
  // says "as said above", which refers to the note added just before, so such an entry needs a
  // method and the answer kNothing.
  text += sub.exitCodes != nullptr ? sub.exitCodes : kPidOnlyExit;
  return text;
}

ParsedCommandLine Refusal(ParsedCommandLine::Outcome outcome, std::string message) {
  ParsedCommandLine parsed;
  parsed.outcome = outcome;
  parsed.text = "vykctl: " + message + "\n";
  return parsed;
}

ParsedCommandLine UsageError(std::string message) {
  return Refusal(ParsedCommandLine::Outcome::kUsageError, std::move(message));
}

ParsedCommandLine Help(std::string text) {
  ParsedCommandLine parsed;
  parsed.outcome = ParsedCommandLine::Outcome::kHelp;
  parsed.text = std::move(text);
  return parsed;
}

std::string CompactJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The result points into the command table and is not the caller's to free; null means an unknown
// name. Letter case counts.
const Subcommand* FindSubcommand(const std::string& name) {
  for (const Subcommand& candidate : Subcommands()) {
    if (name == candidate.name) return &candidate;
  }
  return nullptr;
}

// The options that mean the same for every command, wherever they stand;
// the other arguments are left in `rest`, in order.
bool TakeGlobalOptions(const Args& args, ParsedCommandLine* parsed, Args* rest,
                       std::string* error) {
  std::set<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--timeout" || arg == "--log-file";
    if (takesValue && i + 1 == args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    if (arg == "--compact") {
      parsed->compact = true;
    } else if (arg == "--strict") {
      parsed->strict = true;
    } else if (arg == "--force") {
      parsed->force = true;
    } else if (arg == "--dry-run") {
      parsed->dryRun = true;
    } else if (takesValue && !seen.insert(arg).second) {
      *error = arg + " given twice";
      return false;
    } else if (arg == "--timeout") {
      // 0 would give up before the service could answer at all.
      if (!ParseU32(args[++i], &parsed->timeoutMs) || parsed->timeoutMs == 0) {
        *error = "bad --timeout " + args[i] + " (milliseconds, 1 or more)";
        return false;
      }
    } else if (arg == "--log-file") {
      parsed->logFile = args[++i];
    } else {
      rest->push_back(arg);
    }
  }
  return true;
}

// "--ip=10.0.0.1" as "--ip" "10.0.0.1".
Args SplitOptionValues(const Args& args) {
  Args split;
  for (const std::string& arg : args) {
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos && equals > 2) {
      split.push_back(arg.substr(0, equals));
      split.push_back(arg.substr(equals + 1));
    } else {
      split.push_back(arg);
    }
  }
  return split;
}

bool IsValueOptionOfAny(const std::string& arg) {
  for (const Subcommand& sub : Subcommands()) {
    for (const std::string& option : sub.valueOptions) {
      if (arg == option) return true;
    }
  }
  return false;
}

// The command's own options may come before it too (vykctl --module
// fw.module validate FILE): they are moved behind the command word.
Args CommandFirst(const Args& words) {
  size_t command = 0;
  while (command < words.size() && words[command].rfind("--", 0) == 0) {
    command += IsValueOptionOfAny(words[command]) && command + 1 < words.size() ? 2 : 1;
  }
  if (command == 0 || command >= words.size()) return words;
  Args reordered(words.begin() + command, words.end());
  reordered.insert(reordered.begin() + 1, words.begin(), words.begin() + command);
  return reordered;
}

// The names of a command's arguments, from its usage line: the words in
// capitals before the first optional or option word.
std::vector<std::string> ArgumentNames(const char* usage) {
  std::vector<std::string> names;
  std::istringstream words(usage);
  std::string word;
  words >> word;  // the command's name
  while (words >> word) {
    if (word[0] == '[' || word[0] == '-' || word[0] == '(') break;
    names.push_back(word);
  }
  return names;
}

constexpr char kHelpOfHelp[] =
    "usage: vykctl help [COMMAND]\n"
    "Without COMMAND, lists the commands; with one, tells what it does, its\n"
    "options and its exit codes (as COMMAND --help does).\n"
    "Exit: 0.\n";

}  // namespace

bool ParseAddress(const std::string& text, uint32_t* value) {
  if (text.find('.') == std::string::npos) return ParseU32(text, value);
  // Gathered apart from the output, so a dotted text that fails in a later part leaves *value as
  // it was.
  uint32_t result = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part runs to the end of the text, so extra parts are not lost: in 1.2.3.4.55 it is
    // "4.55", which is too long and is refused.
    const size_t end = part < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) return false;
    uint32_t byte = 0;
    if (end - start > 3 || !ParseU32(text.substr(start, end - start), &byte) || byte > 255) {
      return false;
    }
    result = (result << 8) | byte;
    start = end + 1;
  }
  *value = result;
  return true;
}

// The reverse of ParseAddress for the dotted form, highest byte first.
std::string DottedAddress(uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

namespace {

bool ReadInputText(const FileReader& read, const std::string& path, InputText* text,
                   std::string* error) {
  std::string bytes;
  std::string why;
  if (!read(path, &bytes, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  *text = DecodeInputText(bytes);
  if (!text->ok) {
    *error = path + ": no text: " + text->error;
    return false;
  }
  return true;
}

}  // namespace

bool ReadTextFile(const FileReader& read, const std::string& path, std::string* utf8,
                  std::string* error) {
  InputText text;
  if (!ReadInputText(read, path, &text, error)) return false;
  *utf8 = std::move(text.utf8);
  return true;
}

bool ReadJsonTextFile(const FileReader& read, const std::string& path, std::string* utf8,
                      std::string* error) {
  InputText text;
  if (!ReadInputText(read, path, &text, error)) return false;
  // The parser's offsets are those of the UTF-8 text; a file of another
  // encoding has its error told at the place in the file.
  if (text.markBytes != 0 || text.encoding != "UTF-8") {
    rapidjson::Document document;
    if (!ParseInputJson(text, &document, error)) {
      *error = path + ": " + *error;
      return false;
    }
  }
  *utf8 = std::move(text.utf8);
  return true;
}

bool ReadJsonFile(const FileReader& read, const std::string& path, rapidjson::Document* document,
                  std::string* error) {
  InputText text;
  if (!ReadInputText(read, path, &text, error)) return false;
  if (ParseInputJson(text, document, error)) return true;
  *error = path + ": " + *error;
  return false;
}

ParsedCommandLine ParseCommandLine(const Args& args, const FileReader& read) {
  ParsedCommandLine parsed;
  Args rest;
  std::string error;
  if (!TakeGlobalOptions(SplitOptionValues(args), &parsed, &rest, &error)) {
    return UsageError(error);
  }
  bool help = false;
  Args words;
  for (const std::string& arg : rest) {
    if (IsHelp(arg)) {
      help = true;
    } else if (arg == "--version") {
      return Help(std::string("vykctl ") + VYK_VERSION_TEXT + "\n");
    } else {
      words.push_back(arg);
    }
  }
  words = CommandFirst(words);
  if (!words.empty() && words[0] == "help") {
    help = true;
    words.erase(words.begin());
    if (!words.empty() && words[0] == "help") return Help(kHelpOfHelp);
  }
  if (words.empty()) {
    return help ? Help(GeneralHelp()) : UsageError("no command given; see vykctl --help");
  }
  const Subcommand* sub = FindSubcommand(words[0]);
  if (sub == nullptr) return UsageError("unknown command " + words[0] + "; see vykctl --help");
  if (help) return Help(CommandHelp(*sub));
  const std::string name = sub->name;
  const bool sendsRules = name == "set-rules" || name == "adjust-rules";
  if (parsed.force && !sendsRules) {
    return UsageError("--force is for set-rules and adjust-rules");
  }
  if (parsed.dryRun && !sendsRules && name != "remove-rules") {
    return UsageError("--dry-run is for set-rules, adjust-rules and remove-rules");
  }

  Builder builder;
  builder.read = &read;
  builder.argumentNames = ArgumentNames(sub->usage);
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& arg = words[i];
    bool isOption = false;
    for (const std::string& option : sub->valueOptions) isOption = isOption || arg == option;
    bool isFlag = false;
    for (const std::string& option : sub->flagOptions) isFlag = isFlag || arg == option;
    if ((isFlag || isOption) && builder.options.count(arg) != 0) {
      return UsageError(arg + " given twice");
    }
    if (isFlag) {
      builder.options[arg] = "";
    } else if (isOption) {
      if (i + 1 == words.size()) return UsageError(arg + " needs a value");
      builder.options[arg] = words[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError("unknown option " + arg + " for " + sub->name);
    } else {
      builder.positional.push_back(arg);
    }
  }
  if (sub->method != nullptr) builder.AddString("Method", sub->method);
  if (!sub->build(builder)) {
    if (builder.fileError) return Refusal(ParsedCommandLine::Outcome::kFileError, builder.error);
    return UsageError(builder.error + "\nusage: vykctl " + std::string(sub->usage));
  }
  parsed.command = sub->name;
  parsed.positional = std::move(builder.positional);
  parsed.options = std::move(builder.options);
  parsed.answer = sub->answer;
  parsed.notes = std::move(builder.notes);
  parsed.ruleMids = std::move(builder.ruleMids);
  if (sub->offline) {
    parsed.outcome = ParsedCommandLine::Outcome::kOffline;
    return parsed;
  }
  parsed.outcome = ParsedCommandLine::Outcome::kRequest;
  parsed.callJson = CompactJson(builder.call);
  return parsed;
}

}  // namespace client
