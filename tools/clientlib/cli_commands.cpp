#include "cli_commands.h"

#include <cerrno>
#include <cstdlib>
#include <map>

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
  // Merges the members of the rules file ({"Version":2,"Rules":[...]}).
  bool AddRulesFile(const std::string& path) {
    std::string contents;
    if (!(*read)(path, &contents)) return Fail("cannot read " + path);
    Document file;
    if (!json::ParseBounded(file, contents.c_str()) || !file.IsObject()) {
      return Fail(path + " is not a JSON object");
    }
    for (auto& member : file.GetObject()) {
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
  const char* method;
  std::vector<std::string> valueOptions;
  bool (*build)(Builder&);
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

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> table = {
      {"pid", "pid", "GetSvcPID", {}, NoArguments},
      {"raw", "raw CALL_JSON   (any \"Call\" object)", nullptr, {},
       [](Builder& b) {
         if (!b.NeedPositional(1)) return false;
         Document parsed;
         if (!json::ParseBounded(parsed, b.positional[0].c_str()) || !parsed.IsObject()) {
           return b.Fail("CALL_JSON is not a JSON object");
         }
         b.call.CopyFrom(parsed, b.call.GetAllocator());
         return true;
       }},
      {"install", "install", "Install", {}, NoArguments},
      {"uninstall", "uninstall", "UnInstall", {}, NoArguments},
      {"update", "update", "Update", {}, NoArguments},
      {"status", "status", "IsRunning", {}, NoArguments},
      {"version", "version", "GetVersion", {}, NoArguments},
      {"enable-bw", "enable-bw N", "EnableBw", {},
       [](Builder& b) { return SignedArgument(b, "Enable"); }},
      {"bw-status", "bw-status", "IsBwEnable", {}, NoArguments},
      {"set-debug-level", "set-debug-level N", "SetDebugLevel", {},
       [](Builder& b) { return SignedArgument(b, "Level"); }},
      {"set-super",
       "set-super --ip A --port P [--ip1 A --port1 P --ip2 A --port2 P --lan B]\n"
       "    addresses dotted (1.2.3.4) or as numbers; missing values are 0",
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
       }},
      {"get-super", "get-super", "GetSuper", {}, NoArguments},
      {"set-rules", "set-rules MODULE FILE   (FILE: {\"Version\":2,\"Rules\":[...]})",
       "SetFilterRulesEx", {},
       [](Builder& b) {
         if (!b.NeedPositional(2)) return false;
         b.AddString("ModuleID", b.positional[0]);
         return b.AddRulesFile(b.positional[1]);
       }},
      {"remove-rules", "remove-rules MODULE", "SetFilterRulesEx", {},
       [](Builder& b) {
         if (!ModuleOnly(b)) return false;
         b.Add("Remove", rapidjson::Value(1));
         return true;
       }},
      {"adjust-rules", "adjust-rules MODULE FILE --flags N --rule-type N", "AdjustFilterRules",
       {"--flags", "--rule-type"},
       [](Builder& b) {
         if (!b.NeedPositional(2)) return false;
         b.AddString("ModuleID", b.positional[0]);
         return b.AddU32Option("--flags", "Flags", true) &&
                b.AddU32Option("--rule-type", "RuleType", true) &&
                b.AddRulesFile(b.positional[1]);
       }},
      {"get-rules", "get-rules MODULE", "GetFilterRulesEx", {}, ModuleOnly},
      {"get-cached-rules", "get-cached-rules MODULE --rule-type N", "GetFilterCachedRules",
       {"--rule-type"},
       [](Builder& b) {
         return ModuleOnly(b) && b.AddU32Option("--rule-type", "RuleType", true);
       }},
  };
  return table;
}

std::string GeneralHelp() {
  std::string text =
      "usage: vykctl [--compact] [--timeout MS] COMMAND [ARGS]\n"
      "Sends one command to the network filter driver control service and prints\n"
      "its process id and JSON answer. Exit: 0 answer with data, 1 process id only,\n"
      "2 no answer or error, 3 usage. 'vykctl COMMAND --help' describes a command.\n"
      "commands:\n";
  for (const Subcommand& sub : Subcommands()) text += "  " + std::string(sub.usage) + "\n";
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
      parsed.text = "usage: vykctl " + std::string(sub->usage) + "\n";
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
  parsed.outcome = ParsedCommandLine::Outcome::kRequest;
  parsed.callJson = CompactJson(builder.call);
  return parsed;
}

}  // namespace client
