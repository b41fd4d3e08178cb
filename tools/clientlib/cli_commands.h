// The command line of vykctl: a subcommand, its arguments and options (the
// global ones anywhere on the line), turned into the "Call" object of one
// request or into the work that the client does itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "tools/clientlib/answer_text.h"

namespace client {

// Reads a whole file; false with the reason in plain words in *why.
using FileReader =
    std::function<bool(const std::string& path, std::string* contents, std::string* why)>;

struct ParsedCommandLine {
  // kRequest: send callJson to the service. kOffline: a command that runs in
  // the client alone (validate, decode, pack, preflight, log). kFileError: a
  // file named on the line cannot be used (text says why).
  enum class Outcome { kRequest, kOffline, kHelp, kUsageError, kFileError };
  Outcome outcome = Outcome::kUsageError;
  std::string command;   // the subcommand's name
  std::string callJson;  // the compact "Call" object, for kRequest
  std::string text;      // help text, or the usage or file error
  // The subcommand's arguments and value options, for the commands that
  // the client itself works on (offline ones, and diff after its request).
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  // What the method answers when it succeeds (kNothing for raw).
  Expected answer = Expected::kNothing;
  bool compact = false;
  bool strict = false;  // --strict: warnings refuse the request
  bool force = false;   // --force: send a rule set that the checks would keep back
  bool dryRun = false;  // --dry-run: check and compare, send nothing
  std::string logFile;  // --log-file: the service's log, where the host does not say
  uint32_t timeoutMs = 5000;
  // Said before the request is sent: what set-super sends, the envelope that
  // raw unwrapped.
  std::string notes;
  // The MID of each rule of a rules file that carries one ("MID" an unsigned
  // 32-bit number, kept to its low 8 bits as the service stores it), by
  // the rule's index in "Rules".
  std::vector<std::pair<size_t, uint32_t>> ruleMids;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const FileReader& read);

// "a.b.c.d" as the 32-bit value a<<24 | b<<16 | c<<8 | d, or a plain
// unsigned decimal number.
bool ParseAddress(const std::string& text, uint32_t* value);

// The 32-bit value as "a.b.c.d", the inverse of ParseAddress.
std::string DottedAddress(uint32_t value);

// Reads the file, recognises its encoding (input_text.h) and parses it as
// JSON; false with "cannot read FILE: why" or "FILE: not JSON: ..." in *error.
bool ReadJsonFile(const FileReader& read, const std::string& path, rapidjson::Document* document,
                  std::string* error);

// The same up to the text: the file as UTF-8.
bool ReadTextFile(const FileReader& read, const std::string& path, std::string* utf8,
                  std::string* error);

// The text of a JSON file: as ReadTextFile, but a file in UTF-16 that is no
// JSON is refused here, with the place of the error in the file's own bytes.
bool ReadJsonTextFile(const FileReader& read, const std::string& path, std::string* utf8,
                      std::string* error);

}  // namespace client
