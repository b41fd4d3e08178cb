// The command line of vykctl: global options, a subcommand and its
// arguments, turned into the "Call" object of one request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/clientlib/answer_text.h"

namespace client {

// Reads a whole file; false when it cannot be read.
using FileReader = std::function<bool(const std::string& path, std::string* contents)>;

struct ParsedCommandLine {
  // kRequest: send callJson to the service. kOffline: a command that runs
  // in the client alone (validate, decode, preflight).
  enum class Outcome { kRequest, kOffline, kHelp, kUsageError };
  Outcome outcome = Outcome::kUsageError;
  std::string command;   // the subcommand's name
  std::string callJson;  // the compact "Call" object, for kRequest
  std::string text;      // help text or the usage error
  // The subcommand's arguments and value options, for the commands that
  // the client itself works on (offline ones, and diff after its request).
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  // What the method answers when it succeeds (kNothing for raw).
  Expected answer = Expected::kNothing;
  bool compact = false;
  uint32_t timeoutMs = 5000;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const FileReader& read);

// "a.b.c.d" as the 32-bit value a<<24 | b<<16 | c<<8 | d, or a plain
// unsigned decimal number.
bool ParseAddress(const std::string& text, uint32_t* value);

}  // namespace client
