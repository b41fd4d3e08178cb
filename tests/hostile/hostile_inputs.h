// Hostile command texts for the service: every file of a JSON conformance
// suite, sent as the whole command, as the value of "Call" and as the value
// of "Rules", together with what the client must get back. Shared by the
// native test (through the pipe callback) and the Windows test (over the
// real pipe).
#pragma once

#include <string>
#include <vector>

namespace hostile {

enum class Answer {
  kNone,        // the request fails before the method is known: no frame at all
  kProcessId,   // exactly the 10-digit process id
  kEither,      // the JSON is one that parsers may accept or refuse
};

struct HostileCase {
  std::string name;  // file name and placement, for messages
  std::string text;  // the command text, without the request id and the final NUL
  Answer answer;
};

// The files of `folder` (y_, n_ and i_ files), each in the three placements,
// sorted by name. Empty when the folder cannot be read.
std::vector<HostileCase> SuiteCases(const std::string& folder);

// Deep nesting and numbers beyond every integer type, in the same placements.
std::vector<HostileCase> ExtremeCases();

// The request id of the n-th hostile request: 38 printable bytes.
std::string RequestId(size_t n);

// The command text of "GetSvcPID".
std::string GetSvcPidCommand();

}  // namespace hostile
