#include "tools/clientlib/cli_commands.h"

#include <cerrno>
#include <cstdlib>
#include <map>

#include <rapidjson/pointer.h>

#include "json/bounded_parse.h"

namespace client {

namespace {

using Document = rapidjson::Document;
using Args = std::vector<std::string>;

bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (limit - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool ParseU32(const std::string& text, uint32_t* value) {
  uint64_t wide = 0;
  if (!ParseUnsigned(text, 0xFFFFFFFFu, &wide)) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}

bool ParseI32(const std::string& text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t magnitude = 0;
  if (!ParseUnsigned(negative ? text.substr(1) : text, negative ? 2147483648u : 2147483647u,
                     &magnitude)) {
    return false;
  }
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  return true;
}

// What one subcommand needs to build its call.
struct Builder {
  Args positional;
  std::map<std::string, std::string> options;
  const FileReader* read = nullptr;
  Document call;
  std::string error;

  Builder() { call.SetObject(); }

  void Add(const char* key, rapidjson::Value value) {
    call.AddMember(rapidjson::StringRef(key), value, call.GetAllocator());
  }
  void AddString(const char* key, const std::string& text) {
    Add(key, rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()),
                              call.GetAllocator()));
  }
  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }
  bool NeedPositional(size_t count) {
    if (positional.size() == count) return true;
    return Fail("expected " + std::to_string(count) + " argument(s), got " +
                std::to_string(positional.size()));
  }
  bool AddU32Option(const char* option, const char* key, bool required) {
    const auto found = options.find(option);
    if (found == options.end()) {
      if (required) return Fail(std::string("missing ") + option);
      Add(key, rapidjson::Value(0u));
      return true;
    }
    uint32_t value = 0;
    if (!ParseU32(found->second, &value)) return Fail(std::string("bad number for ") + option);
    Add(key, rapidjson::Value(value));
    return true;
  }
  bool AddAddressOption(const char* option, const char* key) {
    const auto found = options.find(option);
    uint32_t value = 0;
    if (found != options.end() && !ParseAddress(found->second, &value)) {
      return Fail(std::string("bad address for ") + option);
    }
    Add(key, rapidjson::Value(value));
    return true;
  }
  // Merges the members of the rules file ({"Version":2,"Rules":[...]}, or a
  // whole request or answer whose "Call" holds them, as get-rules prints).
  bool AddRulesFile(const std::string& path) {
    std::string contents;
    if (!(*read)(path, &contents)) return Fail("cannot read " + path);
    Document file;
    if (!json::ParseBounded(file, contents.c_str()) || !file.IsObject()) {
      return Fail(path + " is not a JSON object");
    }
    const rapidjson::Value* members = &file;
    if (file.HasMember("root")) {
      const rapidjson::Pointer callPointer("/root/NetFilterCtrl/Call");
      members = callPointer.Get(file);
      if (members == nullptr || !members->IsObject()) {
        return Fail(path + " has \"root\" but no object at /root/NetFilterCtrl/Call");
      }
    }
    for (auto& member : members->GetObject()) {
      if (member.name == "Method" || member.name == "ModuleID") continue;
      rapidjson::Value name(member.name, call.GetAllocator());
      rapidjson::Value value(member.value, call.GetAllocator());
      call.AddMember(name, value, call.GetAllocator());
    }
    return true;
  }
};

struct Subcommand {
  const char* name;
  const char* usage;
  const char* method;  // null for raw and for the commands the client runs alone
  std::vector<std::string> valueOptions;
  bool (*build)(Builder&);
  const char* help;  // what the command does, for its --help
  Expected answer = Expected::kNothing;
  bool offline = false;
};

bool NoArguments(Builder& b) { return b.NeedPositional(0); }

bool SignedArgument(Builder& b, const char* key) {
  if (!b.NeedPositional(1)) return false;
  int32_t value = 0;
  if (!ParseI32(b.positional[0], &value)) return b.Fail("bad number " + b.positional[0]);
  b.Add(key, rapidjson::Value(value));
  return true;
}

bool ModuleOnly(Builder& b) {
  if (!b.NeedPositional(1)) return false;
  b.AddString("ModuleID", b.positional[0]);
  return true;
}

bool OneFile(Builder& b) { return b.NeedPositional(1); }

constexpr char kPidOnlyNote[] =
    "The service answers with its process id alone, which is all it ever says\n"
    "for this command: success and failure look the same; a failure's reason is\n"
    "in the service's log.\n";

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> table = {
      {"pid",
       "pid",
       "GetSvcPID",
       {},
       NoArguments,
       "Asks for the service's process id: tells whether the service is there.\n",
       Expected::kProcessId},
      {"raw",
       "raw CALL_JSON   (any \"Call\" object)",
       nullptr,
       {},
       [](Builder& b) {
         if (!b.NeedPositional(1)) return false;
         Document parsed;
         if (!json::ParseBounded(parsed, b.positional[0].c_str()) || !parsed.IsObject()) {
           return b.Fail("CALL_JSON is not a JSON object");
         }
         b.call.CopyFrom(parsed, b.call.GetAllocator());
         return true;
       },
       "Sends CALL_JSON as the \"Call\" object of the envelope, unchanged, e.g.\n"
       "  vykctl raw '{\"Method\":\"GetSuper\"}'\n"
       "A request that the service cannot read gets no answer at all (exit 2).\n"},
      {"install",
       "install",
       "Install",
       {},
       NoArguments,
       "Installs the driver. Refused on a build that the OS compatibility gate rules\n"
       "out (see vykctl preflight) and when an Install went through less than two\n"
       "hours ago in this service process.\n"},
      {"uninstall", "uninstall", "UnInstall", {}, NoArguments, "Uninstalls the driver.\n"},
      {"update", "update", "Update", {}, NoArguments, "Updates the installed driver.\n"},
      {"status",
       "status",
       "IsRunning",
       {},
       NoArguments,
       "Reports \"Running\": whether the driver runs (1) or not (0).\n",
       Expected::kData},
      {"version",
       "version",
       "GetVersion",
       {},
       NoArguments,
       "Reports the running driver's version \"Ver\"; a driver that does not run\n"
       "gets the process id only.\n",
       Expected::kData},
      {"enable-bw",
       "enable-bw N",
       "EnableBw",
       {},
       [](Builder& b) { return SignedArgument(b, "Enable"); },
       "Sets the driver's Bw switch (\"Enable\", a signed 32-bit number).\n"},
      {"bw-status",
       "bw-status",
       "IsBwEnable",
       {},
       NoArguments,
       "Reports the running driver's Bw switch \"BwEnable\".\n",
       Expected::kData},
      {"set-debug-level",
       "set-debug-level N",
       "SetDebugLevel",
       {},
       [](Builder& b) { return SignedArgument(b, "Level"); },
       "Sets the driver's debug level (\"Level\", a signed 32-bit number).\n"},
      {"set-super",
       "set-super --ip A --port P [--ip1 A --port1 P --ip2 A --port2 P --lan B]",
       "SetSuper",
       {"--ip", "--port", "--ip1", "--port1", "--ip2", "--port2", "--lan"},
       [](Builder& b) {
         return b.NeedPositional(0) && b.AddAddressOption("--ip", "uSuperIP") &&
                b.AddU32Option("--port", "uPort", false) &&
                b.AddAddressOption("--ip1", "uSuperIP1") &&
                b.AddU32Option("--port1", "uPort1", false) &&
                b.AddAddressOption("--ip2", "uSuperIP2") &&
                b.AddU32Option("--port2", "uPort2", false) &&
                b.AddU32Option("--lan", "bSuperLan", false);
       },
       "Stores the addresses and ports of up to three super servers in the driver.\n"
       "Addresses dotted (1.2.3.4, sent as the number 1<<24|2<<16|3<<8|4) or as\n"
       "numbers; values not given are sent as 0.\n"},
      {"get-super",
       "get-super",
       "GetSuper",
       {},
       NoArguments,
       "Reports the seven super server values.\n",
       Expected::kData},
      {"set-rules",
       "set-rules MODULE FILE",
       "SetFilterRulesEx",
       {},
       [](Builder& b) {
         if (!b.NeedPositional(2)) return false;
         b.AddString("ModuleID", b.positional[0]);
         return b.AddRulesFile(b.positional[1]);
       },
       "Replaces MODULE's rules (e.g. fw.module) with those of FILE, a JSON object\n"
       "{\"Version\":2,\"Rules\":[...]}. Rules that the service's checks refuse are\n"
       "left out silently: run vykctl validate FILE first, and vykctl diff after.\n"},
      {"remove-rules",
       "remove-rules MODULE",
       "SetFilterRulesEx",
       {},
       [](Builder& b) {
         if (!ModuleOnly(b)) return false;
         b.Add("Remove", rapidjson::Value(1));
         return true;
       },
       "Removes all of MODULE's rules.\n"},
      {"adjust-rules",
       "adjust-rules MODULE FILE --flags N --rule-type N",
       "AdjustFilterRules",
       {"--flags", "--rule-type"},
       [](Builder& b) {
         if (!b.NeedPositional(2)) return false;
         b.AddString("ModuleID", b.positional[0]);
         return b.AddU32Option("--flags", "Flags", true) &&
                b.AddU32Option("--rule-type", "RuleType", true) && b.AddRulesFile(b.positional[1]);
       },
       "Hands the driver FILE's rules to adjust MODULE's rules of one rule type;\n"
       "what the flags mean is the driver's (4294967295 is refused for both).\n"},
      {"get-rules",
       "get-rules MODULE",
       "GetFilterRulesEx",
       {},
       ModuleOnly,
       "Reports MODULE's rules as the driver holds them, in the JSON of a rule file.\n"
       "MODULE must be a name of the module table (fw.module, arp.module, ...).\n",
       Expected::kData},
      {"get-cached-rules",
       "get-cached-rules MODULE --rule-type N",
       "GetFilterCachedRules",
       {"--rule-type"},
       [](Builder& b) { return ModuleOnly(b) && b.AddU32Option("--rule-type", "RuleType", true); },
       "Reports the rules that the driver has cached for MODULE and a rule type.\n",
       Expected::kData},
      {"validate",
       "validate FILE [--module MODULE]",
       nullptr,
       {"--module"},
       OneFile,
       "Offline, no service needed: reads FILE with the service's own reader and\n"
       "checks and names every problem with its JSON pointer: members that do not\n"
       "read, values cut to fit, rules that would be dropped and why, port ranges\n"
       "that would be rewritten, and the packed size against the limit for reading\n"
       "a module's rules back. With --module, rules of another MID are named too.\n"
       "Exit 0 only when every rule would reach the driver as written, else 1.\n",
       Expected::kNothing,
       true},
      {"decode",
       "decode FILE [--module MODULE]",
       nullptr,
       {"--module"},
       OneFile,
       "Offline: turns a packed rule set (the bytes that the driver holds) into the\n"
       "JSON that the service would answer with, and names what is wrong with the\n"
       "bytes. Without --module, one object per module number found.\n"
       "Exit 0 decoded cleanly, 1 decoded with problems, 2 refused.\n",
       Expected::kNothing,
       true},
      {"diff",
       "diff MODULE FILE",
       "GetFilterRulesEx",
       {},
       [](Builder& b) {
         if (!b.NeedPositional(2)) return false;
         b.AddString("ModuleID", b.positional[0]);
         return true;
       },
       "Reads MODULE's rules from the service and compares them with FILE, rule by\n"
       "rule (matched by ID, then by content), taking FILE as the service would\n"
       "store it: missing, extra and changed rules and which fields differ.\n"
       "Exit 0 the same, 1 different, 2 nothing to compare.\n",
       Expected::kData},
      {"preflight",
       "preflight [--entbw FILE]",
       nullptr,
       {"--entbw"},
       NoArguments,
       "Offline: what the OS compatibility gate will decide at the next install and\n"
       "why (OS version, build, UBR, the entbw.dat entries that match), and whether\n"
       "the driver I/O library VykNfDrvCtrlIO.dll loads and creates its object.\n"
       "Both are looked for beside vykctl.exe, as the service looks beside itself:\n"
       "run the vykctl.exe that lies beside the service, or name entbw.dat with\n"
       "--entbw. Exit 0 when the install would go through, else 1.\n",
       Expected::kNothing,
       true},
  };
  return table;
}

std::string GeneralHelp() {
  std::string text =
      "usage: vykctl [--compact] [--timeout MS] COMMAND [ARGS]\n"
      "Sends one command to the network filter driver control service and prints\n"
      "its process id and JSON answer (pretty, or one line with --compact; the\n"
      "answer is awaited --timeout milliseconds, 5000 unless given).\n"
      "Exit: 0 answer with data, 1 process id only, 2 no answer or error, 3 usage.\n"
      "'vykctl COMMAND --help' describes a command and its own exit codes.\n"
      "commands of the service:\n";
  for (const bool ownWork : {false, true}) {
    if (ownWork)
      text += "commands of the client (validate, decode and preflight need no service):\n";
    for (const Subcommand& sub : Subcommands()) {
      // diff asks the service but does its own work on the answer.
      const bool clientCommand = sub.offline || std::string(sub.name) == "diff";
      if (clientCommand == ownWork) text += "  " + std::string(sub.usage) + "\n";
    }
  }
  return text;
}

std::string CommandHelp(const Subcommand& sub) {
  std::string text = "usage: vykctl " + std::string(sub.usage) + "\n" + sub.help;
  if (sub.method != nullptr && sub.answer == Expected::kNothing) {
    text += kPidOnlyNote;
  }
  return text;
}

ParsedCommandLine UsageError(std::string message) {
  ParsedCommandLine parsed;
  parsed.outcome = ParsedCommandLine::Outcome::kUsageError;
  parsed.text = "vykctl: " + message + "\n";
  return parsed;
}

std::string CompactJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

bool ParseAddress(const std::string& text, uint32_t* value) {
  if (text.find('.') == std::string::npos) return ParseU32(text, value);
  uint32_t result = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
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

ParsedCommandLine ParseCommandLine(const Args& args, const FileReader& read) {
  ParsedCommandLine parsed;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--compact") {
      parsed.compact = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      if (!ParseU32(args[++i], &parsed.timeoutMs)) return UsageError("bad --timeout");
    } else if (args[i] == "--help") {
      parsed.outcome = ParsedCommandLine::Outcome::kHelp;
      parsed.text = GeneralHelp();
      return parsed;
    } else {
      return UsageError("unknown option " + args[i]);
    }
  }
  if (i == args.size()) return UsageError("no command given; see vykctl --help");
  const Subcommand* sub = nullptr;
  for (const Subcommand& candidate : Subcommands()) {
    if (args[i] == candidate.name) sub = &candidate;
  }
  if (sub == nullptr) return UsageError("unknown command " + args[i]);

  Builder builder;
  builder.read = &read;
  for (++i; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      parsed.outcome = ParsedCommandLine::Outcome::kHelp;
      parsed.text = CommandHelp(*sub);
      return parsed;
    }
    bool isOption = false;
    for (const std::string& option : sub->valueOptions) isOption = isOption || arg == option;
    if (isOption) {
      if (i + 1 == args.size()) return UsageError(arg + " needs a value");
      builder.options[arg] = args[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError("unknown option " + arg + " for " + sub->name);
    } else {
      builder.positional.push_back(arg);
    }
  }
  if (sub->method != nullptr) builder.AddString("Method", sub->method);
  if (!sub->build(builder)) {
    return UsageError(builder.error + "\nusage: vykctl " + std::string(sub->usage));
  }
  parsed.command = sub->name;
  parsed.positional = builder.positional;
  parsed.options = builder.options;
  parsed.answer = sub->answer;
  if (sub->offline) {
    parsed.outcome = ParsedCommandLine::Outcome::kOffline;
    return parsed;
  }
  parsed.outcome = ParsedCommandLine::Outcome::kRequest;
  parsed.callJson = CompactJson(builder.call);
  return parsed;
}

}  // namespace client
