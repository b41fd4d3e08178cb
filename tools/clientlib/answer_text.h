// How vykctl shows an answer: the service's process id (the first 10 digits)
// and the JSON that follows it, pretty-printed unless asked for compact.
#pragma once

#include <string>

namespace client {

struct ShownAnswer {
  std::string text;
  int exitCode;  // 0 with data, 1 process id only, 2 not an answer
};

// `reportsData`: the method answers with data when it succeeds, so that a
// process id alone means that it failed.
ShownAnswer ShowAnswer(const std::string& answer, bool compact, bool reportsData);

}  // namespace client
