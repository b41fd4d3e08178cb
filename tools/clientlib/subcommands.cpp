#include "tools/clientlib/subcommands.h"

#include <rapidjson/pointer.h>

#include "tools/clientlib/input_text.h"

namespace client {

namespace {

using Document = rapidjson::Document;

// Takes decimal digits only: empty text, signs and spaces are refused, and *value is written on
// success alone. Twenty digits are enough for the largest uint64_t; longer text is refused even
// when it is padded with zeros.
bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so result can neither wrap nor pass the limit. With limit
    // 4294967295 and result 429496729, a digit 5 gives (4294967295 - 5) / 10 = 429496729 and
    // passes, while a digit 6 gives 429496728 and is refused. The subtraction needs a limit of at
    // least 9, which the callers keep.
    if (result > (limit - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

// Parses the magnitude without its sign, with a limit one higher for negative numbers:
// "-2147483648" is accepted, "2147483648" is not. A lone "-" leaves empty text, which
// ParseUnsigned refuses. The negation is done in 64 bits because 2147483648 does not fit an
// int32_t.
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

// Adds no member to the call; a stray argument is an error instead of being ignored.
bool NoArguments(Builder& b) { return b.NeedPositional(0); }

bool SignedArgument(Builder& b, const char* key) {
  if (!b.NeedPositional(1)) return false;
  int32_t value = 0;
  if (!ParseI32(b.positional[0], &value)) {
    return b.Fail("bad number " + b.positional[0] + " (a signed 32-bit number)");
  }
  b.Add(key, rapidjson::Value(value));
  return true;
}

// The module name goes into the call as typed. It is not compared with the module table here, so a
// misspelt name passes.
bool ModuleOnly(Builder& b) {
  if (!b.NeedPositional(1)) return false;
  b.AddString("ModuleID", b.positional[0]);
  return true;
}

// Only counts the argument; the file is not opened here, so an unreadable one does not show up as
// a usage error.
bool OneFile(Builder& b) { return b.NeedPositional(1); }

// Tells a missing option from a bad number, with a message for each. The whole 32-bit range
// passes, both ends included.
bool RequiredU32Option(Builder& b, const char* option, const char* key) {
  const std::string* text = b.Option(option);
  if (text == nullptr) return b.Fail(std::string("missing ") + option);
  uint32_t value = 0;
  if (!ParseU32(*text, &value)) {
    return b.Fail(std::string("bad number for ") + option + " (0 to 4294967295)");
  }
  b.Add(key, rapidjson::Value(value));
  return true;
}

// One super server: its address and port, both given or (for the second
// and third) both left out and sent as 0. Said in the notes as sent.
bool SuperServer(Builder& b, const std::string& suffix, bool required) {
  // The suffix is empty, "1" or "2" and forms the option names here and the JSON keys below: "1"
  // gives --ip1 and --port1, then uSuperIP1 and uPort1.
  const std::string ipOption = "--ip" + suffix;
  const std::string portOption = "--port" + suffix;
  const std::string* ipText = b.Option(ipOption.c_str());
  const std::string* portText = b.Option(portOption.c_str());
  uint32_t ip = 0;
  uint32_t port = 0;
  // With neither option given, an optional server falls through with ip and port still 0, and
  // these zeros are sent. With just one of the two given, the call is refused instead of half a
  // server being sent.
  if (ipText == nullptr || portText == nullptr) {
    if (required) return b.Fail("set-super needs --ip and --port, the first super server");
    if (ipText != nullptr || portText != nullptr) {
      return b.Fail(ipOption + " and " + portOption + " go together");
    }
  } else {
    if (!ParseAddress(*ipText, &ip)) {
      return b.Fail("bad address for " + ipOption + ": " + *ipText +
                    " (a dotted IPv4 address such as 10.0.0.1, or its number)");
    }
    // 0 is what a left-out server is sent as, so an address given as 0 could not be told from
    // none.
    if (ip == 0) return b.Fail(ipOption + " 0.0.0.0 is no server address");
    // ParseU32 admits numbers up to 4294967295, so the port range is narrowed here: 65536 parses
    // and is then refused. Port is compared only after parsing has succeeded.
    if (!ParseU32(*portText, &port) || port == 0 || port > 65535) {
      return b.Fail(portOption + " " + *portText + " is out of range: a port is 1 to 65535");
    }
  }
  const std::string ipKey = "uSuperIP" + suffix;
  const std::string portKey = "uPort" + suffix;
  // The keys are local strings, so they are copied with the call's allocator. Builder::Add would
  // keep only a pointer to them, which would dangle once this function returns.
  b.call.AddMember(rapidjson::Value(ipKey.c_str(), b.call.GetAllocator()), rapidjson::Value(ip),
                   b.call.GetAllocator());
  b.call.AddMember(rapidjson::Value(portKey.c_str(), b.call.GetAllocator()), rapidjson::Value(port),
                   b.call.GetAllocator());
  b.notes += (b.notes.empty() ? "sending SetSuper: " : ", ") + ipKey + " " + DottedAddress(ip) +
             " (" + std::to_string(ip) + "), " + portKey + " " + std::to_string(port);
  return true;
}

// The required server comes first, since it opens the line in the notes that the others extend.
// The chain stops at the first failure and keeps that server's message.
bool SetSuper(Builder& b) {
  if (!b.NeedPositional(0) || !SuperServer(b, "", true) || !SuperServer(b, "1", false) ||
      !SuperServer(b, "2", false)) {
    return false;
  }
  uint32_t lan = 0;
  const std::string* lanText = b.Option("--lan");
  // Without --lan the value stays 0 and is still sent, so the request has the member in either
  // case.
  if (lanText != nullptr && (!ParseU32(*lanText, &lan) || lan > 1)) {
    return b.Fail("--lan takes 0 or 1");
  }
  b.Add("bSuperLan", rapidjson::Value(lan));
  b.notes += ", bSuperLan " + std::to_string(lan) + "\n";
  return true;
}

// The service answers no Call without a "Method" string, not even with its
// process id: refused here rather than waited for until the time-out.
bool HasMethod(Builder& b) {
  const auto method = b.call.FindMember("Method");
  if (method != b.call.MemberEnd() && method->value.IsString()) return true;
  return b.Fail(
      "CALL_JSON has no \"Method\" string; the service answers no Call without one (it "
      "only logs it), e.g. {\"Method\":\"GetSuper\"}");
}

// The "Call" object given to raw. A whole envelope, as docs/protocol.md
// shows requests, and a whole request message with its id in front are
// recognised: their "Call" is what raw sends.
bool Raw(Builder& b) {
  if (!b.NeedPositional(1)) return false;
  std::string text = b.positional[0];
  Document parsed;
  std::string error;
  if (!ParseInputJson(text, &parsed, &error)) {
    Document rest;
    std::string ignored;
    const bool withId = text.size() > 38 && text[0] == '{' && text[37] == '}' &&
                        ParseInputJson(text.substr(38), &rest, &ignored);
    if (!withId) return b.Fail("CALL_JSON is " + error);
    b.notes +=
        "raw takes the \"Call\" object: the request id in front is left out (each "
        "request gets a fresh one)\n";
    parsed.Swap(rest);
  }
  if (!parsed.IsObject()) return b.Fail("CALL_JSON is no JSON object");
  if (!parsed.HasMember("root")) {
    b.call.CopyFrom(parsed, b.call.GetAllocator());
    return HasMethod(b);
  }
  const rapidjson::Value* call = rapidjson::Pointer("/root/NetFilterCtrl/Call").Get(parsed);
  if (call == nullptr || !call->IsObject()) {
    return b.Fail(
        "CALL_JSON is an envelope without a \"Call\" object at /root/NetFilterCtrl/Call; raw "
        "takes the \"Call\" object itself, e.g. {\"Method\":\"GetSuper\"}");
  }
  b.notes +=
      "raw takes the \"Call\" object: the envelope's \"Call\" is sent, in an envelope "
      "of vykctl's own\n";
  b.call.CopyFrom(*call, b.call.GetAllocator());
  return HasMethod(b);
}

// The module always comes from the command line: AddRulesFile skips a "ModuleID" in the file, so
// rules saved from one module can be sent to another.
bool SetRules(Builder& b) {
  if (!b.NeedPositional(2)) return false;
  b.AddString("ModuleID", b.positional[0]);
  return b.AddRulesFile(b.positional[1]);
}

// The options are checked before the file is read, so a missing --flags is reported without
// touching the file.
bool AdjustRules(Builder& b) {
  if (!b.NeedPositional(2)) return false;
  b.AddString("ModuleID", b.positional[0]);
  return RequiredU32Option(b, "--flags", "Flags") &&
         RequiredU32Option(b, "--rule-type", "RuleType") && b.AddRulesFile(b.positional[1]);
}

bool LogArguments(Builder& b) {
  if (b.positional.size() > 1) return b.NeedPositional(1);
  const std::string* lines = b.Option("--lines");
  uint32_t count = 0;
  if (lines != nullptr && (!ParseU32(*lines, &count) || count == 0)) {
    return b.Fail("bad --lines " + *lines + " (a count of lines, 1 or more)");
  }
  return true;
}

// Shared by rows for which getting the data is the whole result. The diff row expects data too but
// has its own text, since its 0 and 1 tell equal from different.
constexpr char kDataExit[] =
    "Exit: 0 the answer with data, 1 the process id only (it could not report: the\n"
    "reason is in the service's log), 2 no answer, 3 usage error.\n";

}  // namespace

// Keeps only a pointer to key, which must therefore outlive the call; the callers pass string
// literals. The value is moved in, and any memory it holds must come from the call's allocator.
void Builder::Add(const char* key, rapidjson::Value value) {
  call.AddMember(rapidjson::StringRef(key), value, call.GetAllocator());
}

// Copies the text into the call, so the argument may go away afterwards. The length is passed
// along, so a zero character inside the text does not cut it short.
void Builder::AddString(const char* key, const std::string& text) {
  Add(key, rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()),
                            call.GetAllocator()));
}

// Returns false in every case, so that a check can end in "return b.Fail(...)". A later call
// replaces the earlier message.
bool Builder::Fail(std::string message) {
  error = std::move(message);
  return false;
}

bool Builder::NeedPositional(size_t count) {
  if (positional.size() == count) return true;
  std::string message = "expected " + std::to_string(count) + " argument(s), got " +
                        std::to_string(positional.size());
  if (positional.size() < count && argumentNames.size() >= count) {
    std::string missing;
    for (size_t i = positional.size(); i < count; ++i) {
      missing += (missing.empty() ? "" : " and ") + argumentNames[i];
    }
    message += ": " + missing + (count - positional.size() == 1 ? " is" : " are") + " missing";
  }
  return Fail(message);
}

// Null means that the option was not given, which differs from one given with an empty value. The
// pointer leads into the options map and holds while that entry stays there.
const std::string* Builder::Option(const char* name) const {
  const auto found = options.find(name);
  return found == options.end() ? nullptr : &found->second;
}

bool Builder::AddRulesFile(const std::string& path) {
  Document file;
  // The file reader is null in a fresh Builder, so it must be set before a build function that
  // takes a rules file runs.
  if (!ReadJsonFile(*read, path, &file, &error)) {
    fileError = true;
    return false;
  }
  // Set ahead of the shape checks, so that their failures count as errors of the file and not of
  // the command line; cleared below once the shape is right.
  fileError = true;
  if (!file.IsObject()) return Fail(path + " is no JSON object ({\"Version\":2,\"Rules\":[...]})");
  // Points to the object whose members are merged: the file itself, or the "Call" within its
  // envelope. It leads into file and is valid only as long as that lives.
  const rapidjson::Value* members = &file;
  if (file.HasMember("root")) {
    members = rapidjson::Pointer("/root/NetFilterCtrl/Call").Get(file);
    if (members == nullptr || !members->IsObject()) {
      return Fail(path + " has \"root\" but no object at /root/NetFilterCtrl/Call");
    }
  }
  fileError = false;
  // Notes each rule's MID for later checks and refuses nothing: a missing "Rules", an entry that
  // is no object or a MID that is no unsigned number is passed over, and is still merged below as
  // it is.
  const auto rules = members->FindMember("Rules");
  if (rules != members->MemberEnd() && rules->value.IsArray()) {
    for (rapidjson::SizeType i = 0; i < rules->value.Size(); ++i) {
      const rapidjson::Value& rule = rules->value[i];
      if (!rule.IsObject()) continue;
      const auto mid = rule.FindMember("MID");
      if (mid != rule.MemberEnd() && mid->value.IsUint()) {
        // The index is the position in the file's array, with passed-over entries counted, so a
        // message can name the right rule. Only the low byte of the MID is kept: 258 (0x102) is
        // noted as 2.
        ruleMids.emplace_back(i, mid->value.GetUint() & 0xFFu);
      }
    }
  }
  for (auto& member : members->GetObject()) {
    // The method belongs to the subcommand and the module to the command line. This is why a whole
    // saved request or answer can serve as a rules file.
    if (member.name == "Method" || member.name == "ModuleID") continue;
    // Name and value are deep copies in the call's allocator, because file is destroyed on return.
    // AddMember then moves both into the call.
    rapidjson::Value name(member.name, call.GetAllocator());
    rapidjson::Value value(member.value, call.GetAllocator());
    call.AddMember(name, value, call.GetAllocator());
  }
  return true;
}

// Accepts 0 to 4294967295; the limit guarantees that the cast to 32 bits loses nothing.
bool ParseU32(const std::string& text, uint32_t* value) {
  uint64_t wide = 0;
  if (!ParseUnsigned(text, 0xFFFFFFFFu, &wide)) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> table = {
      {"pid",
       "pid",
       "GetSvcPID",
       {},
       NoArguments,
       "Asks for the service's process id: tells whether the service is there.\n",
       Expected::kProcessId,
       false,
       "Exit: 0 the service answered, 2 no answer, 3 usage error.\n"},
      {"raw",
       "raw CALL_JSON   (any \"Call\" object)",
       nullptr,
       {},
       Raw,
       "Sends CALL_JSON as the \"Call\" object of the envelope, unchanged, e.g.\n"
       "  vykctl raw '{\"Method\":\"GetSuper\"}'\n"
       "A whole envelope {\"root\":{\"NetFilterCtrl\":{...,\"Call\":{...}}}}, as\n"
       "docs/protocol.md shows requests, is taken apart and its \"Call\" sent.\n"
       "A Call without a \"Method\" string, which the service never answers, is\n"
       "refused before it is sent (exit 3).\n",
       Expected::kNothing,
       false,
       "Exit: 0 an answer with data, 2 no answer, 3 usage error, 4 the process id only\n"
       "(raw cannot tell what it did).\n"},
      {"install",
       "install",
       "Install",
       {},
       NoArguments,
       "Installs the driver. Refused on a build that the OS compatibility gate rules\n"
       "out (see vykctl preflight) and when an Install went through less than two\n"
       "hours ago in this service process. Verified by status (\"Running\":1).\n"},
      {"uninstall", "uninstall", "UnInstall", {}, NoArguments,
       "Uninstalls the driver. Verified by status (\"Running\":0).\n"},
      {"update", "update", "Update", {}, NoArguments,
       "Updates the installed driver. Not verifiable: vykctl version shows the\n"
       "running driver's version.\n"},
      {"status",
       "status",
       "IsRunning",
       {},
       NoArguments,
       "Reports \"Running\": whether the driver runs (1) or not (0).\n",
       Expected::kData,
       false,
       kDataExit},
      {"version",
       "version",
       "GetVersion",
       {},
       NoArguments,
       "Reports the running driver's version \"Ver\"; a driver that does not run\n"
       "gets the process id only. (vykctl --version tells vykctl's own version.)\n",
       Expected::kData,
       false,
       kDataExit},
      {"enable-bw",
       "enable-bw N",
       "EnableBw",
       {},
       [](Builder& b) { return SignedArgument(b, "Enable"); },
       "Sets the driver's Bw switch (\"Enable\", a signed 32-bit number). Not\n"
       "verifiable: bw-status reports whether the driver runs, not the switch.\n"},
      {"bw-status",
       "bw-status",
       "IsBwEnable",
       {},
       NoArguments,
       "Reports the running driver's Bw switch \"BwEnable\".\n",
       Expected::kData,
       false,
       kDataExit},
      {"set-debug-level",
       "set-debug-level N",
       "SetDebugLevel",
       {},
       [](Builder& b) { return SignedArgument(b, "Level"); },
       "Sets the driver's debug level (\"Level\", a signed 32-bit number). Not\n"
       "verifiable: no command reads it back.\n"},
      {"set-super",
       "set-super --ip A --port P [--ip1 A --port1 P] [--ip2 A --port2 P] [--lan 0|1]",
       "SetSuper",
       {"--ip", "--port", "--ip1", "--port1", "--ip2", "--port2", "--lan"},
       SetSuper,
       "Stores the addresses and ports of up to three super servers in the driver.\n"
       "--ip and --port are required; each further server takes both its options or\n"
       "neither (then 0 and 0 are sent). Addresses dotted (1.2.3.4, sent as the\n"
       "number 1<<24|2<<16|3<<8|4) or as numbers, ports 1 to 65535, --lan 0 (the\n"
       "default) or 1. The values are printed as they are sent, and verified by\n"
       "get-super.\n"},
      {"get-super",
       "get-super",
       "GetSuper",
       {},
       NoArguments,
       "Reports the seven super server values; each address also dotted.\n",
       Expected::kData,
       false,
       kDataExit},
      {"set-rules",
       "set-rules MODULE FILE [--strict] [--force] [--dry-run]",
       "SetFilterRulesEx",
       {},
       SetRules,
       "Replaces MODULE's rules (e.g. fw.module) with those of FILE, a JSON object\n"
       "{\"Version\":2,\"Rules\":[...]} (UTF-8, or UTF-16 as Notepad saves it).\n"
       "Before sending, vykctl runs validate's checks for MODULE and prints what\n"
       "they find, and warns about a MODULE outside the module table and rules of\n"
       "another module's MID. A set that would leave MODULE without rules (where\n"
       "FILE holds some), that the driver would refuse, or that could not be read\n"
       "back is not sent without --force; with --strict nothing but an OK set is\n"
       "sent. --dry-run prints the verdict and the diff against what the service\n"
       "holds now, and sends nothing. After sending, get-rules MODULE is compared\n"
       "with what validate predicted.\n"},
      {"remove-rules",
       "remove-rules MODULE",
       "SetFilterRulesEx",
       {},
       [](Builder& b) {
         if (!ModuleOnly(b)) return false;
         b.Add("Remove", rapidjson::Value(1));
         return true;
       },
       "Removes all of MODULE's rules; verified by get-rules MODULE. --dry-run\n"
       "tells how many there are, and sends nothing.\n"},
      {"adjust-rules",
       "adjust-rules MODULE FILE --flags N --rule-type N [--strict] [--force] [--dry-run]",
       "AdjustFilterRules",
       {"--flags", "--rule-type"},
       AdjustRules,
       "Hands the driver FILE's rules to adjust MODULE's rules of one rule type;\n"
       "what the flags mean is the driver's (4294967295 is refused for both).\n"
       "Checks FILE before sending as set-rules does (--strict, --force, --dry-run).\n"
       "Not verifiable: what the driver makes of an adjustment is its own\n"
       "(get-cached-rules shows the rules it has cached).\n"},
      {"get-rules",
       "get-rules MODULE",
       "GetFilterRulesEx",
       {},
       ModuleOnly,
       "Reports MODULE's rules as the driver holds them, in the JSON of a rule file.\n"
       "MODULE must be a name of the module table (fw.module, arp.module, ...).\n",
       Expected::kData,
       false,
       kDataExit},
      {"get-cached-rules",
       "get-cached-rules MODULE --rule-type N",
       "GetFilterCachedRules",
       {"--rule-type"},
       [](Builder& b) { return ModuleOnly(b) && RequiredU32Option(b, "--rule-type", "RuleType"); },
       "Reports the rules that the driver has cached for MODULE and a rule type.\n",
       Expected::kData,
       false,
       kDataExit},
      {"validate",
       "validate FILE [--module MODULE] [--json]",
       nullptr,
       {"--module"},
       OneFile,
       "Offline, no service needed: reads FILE with the service's own reader and\n"
       "checks and names every problem with its JSON pointer: members that do not\n"
       "read, values cut to fit, rules that would be dropped and why, port ranges\n"
       "that would be rewritten, and the packed size against the limit for reading\n"
       "a module's rules back, names that the service stores otherwise (a NUL ends\n"
       "them, U+FFFD replaces what is no UTF-8), members given twice (the service\n"
       "reads the first), members that the service does not read, rules of one\n"
       "MID that share an ID, and rules that fail the checks once packed. With\n"
       "--module, rules of another MID are named too. The last line is the\n"
       "verdict: OK, TAKEN, NOT AS WRITTEN, TAKEN, BUT NO RULE REACHES THE DRIVER,\n"
       "TAKEN, NOT READABLE BACK or REFUSED.\n",
       Expected::kNothing,
       true,
       "Exit: 0 every rule would reach the driver as written (OK), 1 problems\n"
       "found, 2 FILE unreadable or no JSON, 3 usage error.\n",
       {"--json"}},
      {"decode",
       "decode FILE [--module MODULE] [--json]",
       nullptr,
       {"--module"},
       OneFile,
       "Offline: turns a packed rule set (the bytes that the driver holds, as\n"
       "vykctl pack writes them) into the JSON that the service would answer with,\n"
       "and names what is wrong with the bytes, each with the rule (its index and\n"
       "ID), and bytes after the announced rules. Without --module, one object per\n"
       "module number found.\n",
       Expected::kNothing,
       true,
       "Exit: 0 decoded cleanly, 1 decoded with problems, 2 no packed rule set\n"
       "(unreadable, or refused), 3 usage error.\n",
       {"--json"}},
      {"pack",
       "pack FILE --out PACKED",
       nullptr,
       {"--out"},
       [](Builder& b) {
         if (!b.NeedPositional(1)) return false;
         return b.Option("--out") != nullptr || b.Fail("missing --out");
       },
       "Offline: reads the rule file FILE as the service reads a request and writes\n"
       "to PACKED the packed rule set exactly as the service hands it to the driver\n"
       "(rules that the service's checks drop are left out, ports normalised).\n"
       "More than 255 rules are refused: a packed set counts them in 8 bits.\n",
       Expected::kNothing,
       true,
       "Exit: 0 written with every rule, 1 written with rules left out, 2 nothing\n"
       "written (FILE unreadable or refused, more than 255 rules, PACKED not\n"
       "writable), 3 usage error.\n"},
      {"diff",
       "diff MODULE FILE [--json]",
       "GetFilterRulesEx",
       {},
       [](Builder& b) {
         if (!b.NeedPositional(2)) return false;
         b.AddString("ModuleID", b.positional[0]);
         return true;
       },
       "Reads MODULE's rules from the service and compares them with FILE, rule by\n"
       "rule (matched by ID, then by content), taking FILE as the service would\n"
       "store it: missing, extra and changed rules and which fields differ. A\n"
       "domain name that the service stores otherwise than FILE writes it is a\n"
       "difference.\n",
       Expected::kData,
       false,
       "Exit: 0 the same, 1 different, 2 nothing to compare (FILE unreadable, no\n"
       "answer), 3 usage error.\n",
       {"--json"}},
      {"preflight",
       "preflight [--entbw FILE] [--json]",
       nullptr,
       {"--entbw"},
       NoArguments,
       "Offline: what the OS compatibility gate will decide at the next install and\n"
       "why (OS version, build, UBR, the entbw.dat entries that match), and whether\n"
       "the driver I/O library VykNfDrvCtrlIO.dll loads and creates its object.\n"
       "Both are looked for beside vykctl.exe, as the service looks beside itself:\n"
       "run the vykctl.exe that lies beside the service, or name entbw.dat with\n"
       "--entbw.\n",
       Expected::kNothing,
       true,
       "Exit: 0 the install would go through, 1 it would be refused, 3 usage error.\n",
       {"--json"}},
      {"log",
       "log [REQUEST-ID] [--lines N] [--follow]",
       "GetSvcPID",
       {"--lines"},
       LogArguments,
       "Shows the service's log: the lines of the running host's last start, or\n"
       "with REQUEST-ID (as vykctl prints it) the lines that request wrote, also\n"
       "while other requests ran. --lines N keeps the last N lines; --follow then\n"
       "prints the lines that the log gains until Ctrl+C. The host VykHost.exe\n"
       "tells where its log is; with no service answering, vykctl shows the log\n"
       "written last of VykHost.log beside vykctl.exe and the installed service's\n"
       "in ProgramData; --log-file PATH names it otherwise.\n",
       Expected::kProcessId,
       false,
       "Exit: 0 lines shown, 1 no line of that request (it logged nothing), 2 no\n"
       "log found or readable, 3 usage error.\n",
       {"--follow"}},
      {"stop",
       "stop",
       "GetSvcPID",
       {},
       NoArguments,
       "Stops the running host VykHost.exe the documented way: sets its event\n"
       "Local\\VykHostStop-<pid> and waits until it has ended (--timeout). The\n"
       "installed service is stopped through the service control manager instead\n"
       "(VykHost.exe stop, or sc stop VykNfDrvCtrl): vykctl says so.\n",
       Expected::kProcessId,
       false,
       "Exit: 0 stopped, 1 signalled but still running at the time-out, 2 no\n"
       "service, the installed service, or a host without that event, 3 usage error.\n"},
  };
  return table;
}

}  // namespace client
