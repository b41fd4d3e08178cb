// What a setting command did, found by reading back. The service answers a
// setting command with its bare process id whether it worked or not (the
// protocol has no other answer), so the client asks what the protocol lets
// it read and compares: get-rules after set-rules and remove-rules (with
// what validate predicted), get-super after set-super, bw-status after
// enable-bw, status after install and uninstall.
#pragma once

#include <string>

#include "tools/client/vykctl_run.h"

namespace toolkit {

enum class ReadBackVerdict { kVerified, kNotAsSent, kNotVerifiable };

struct ReadBack {
  ReadBackVerdict verdict = ReadBackVerdict::kNotVerifiable;
  std::string text;  // one line, then the differences (indented), each line ended
};

// `ruleFile`: for set-rules, the file's text as sent.
ReadBack ReadBackSetting(const client::ParsedCommandLine& parsed, const std::string& ruleFile,
                         const ClientIo& io);

// The exit code of each verdict.
int ReadBackExitCode(ReadBackVerdict verdict);

// The envelope of a "Call" object.
std::string Envelope(const std::string& callJson);

// A "Call" object of a method with one string member, e.g. "ModuleID".
std::string CallWithString(const char* method, const char* key, const std::string& value);

}  // namespace toolkit
