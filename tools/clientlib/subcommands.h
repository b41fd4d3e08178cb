// The subcommands of vykctl: one row each, with what it takes and how it
// builds its "Call" object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/clientlib/cli_commands.h"

namespace client {

// What one subcommand needs to build its call.
struct Builder {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  const FileReader* read = nullptr;
  rapidjson::Document call;
  std::string error;
  bool fileError = false;  // error is about a file, not the command line
  std::string notes;
  std::vector<std::pair<size_t, uint32_t>> ruleMids;
  // The arguments' names from the usage line (MODULE, FILE), for the words
  // about a missing one.
  std::vector<std::string> argumentNames;

  Builder() { call.SetObject(); }

  void Add(const char* key, rapidjson::Value value);
  void AddString(const char* key, const std::string& text);
  bool Fail(std::string message);
  bool NeedPositional(size_t count);
  const std::string* Option(const char* name) const;
  // Merges the members of the rules file ({"Version":2,"Rules":[...]}, or a
  // whole request or answer whose "Call" holds them, as get-rules prints).
  bool AddRulesFile(const std::string& path);
};

struct Subcommand {
  const char* name;
  const char* usage;
  const char* method;  // the request's; null for raw and the offline commands
  std::vector<std::string> valueOptions;
  bool (*build)(Builder&);
  const char* help;  // what the command does, for its --help
  Expected answer = Expected::kNothing;
  bool offline = false;             // needs no request at all
  const char* exitCodes = nullptr;  // the client's own; null: those of its answer
  std::vector<std::string> flagOptions = {};  // options without a value
};

const std::vector<Subcommand>& Subcommands();

bool ParseU32(const std::string& text, uint32_t* value);

}  // namespace client
