// How vykctl shows an answer: the service's process id (the first 10 digits)
// and the JSON that follows it, pretty-printed unless asked for compact. The
// data asked for goes to standard output, the words about it to standard
// error, so that `vykctl get-rules M > file` saves a rule file.
#pragma once

#include <string>

namespace client {

struct ShownAnswer {
  std::string data;  // for stdout: the JSON, or the process id that pid asks for
  std::string text;  // for stderr: the process id line and what a bare one means
  int exitCode;      // 0 with data, 1 process id only, 2 not an answer
};

// What a method answers when it succeeds: data (so that a process id alone
// means that it failed), nothing but the process id (as it does on failure
// too), or the process id as the very thing asked for (GetSvcPID).
enum class Expected { kData, kNothing, kProcessId };

ShownAnswer ShowAnswer(const std::string& answer, bool compact, Expected expected);

}  // namespace client
