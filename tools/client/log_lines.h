// vykctl log: the lines of the service's log that belong to the host's last
// start, or to one request.
#pragma once

#include <string>

namespace toolkit {

// What the host writes to the log when it starts and when it stops (after
// the timestamp, the level and "[VykHost] ").
constexpr char kHostStartLine[] = "VykHost start";
constexpr char kHostStopLine[] = "VykHost stop";

struct LogSelection {
  bool found = false;
  std::string lines;
};

// Without a request id: the lines from the host's last start line on (the
// whole log when there is none). With one: the lines that a failed request
// left, that is the line "dispatch command {id} error" and the lines before
// it back to the previous request's end or the host's start; not found for a
// request that went through, which leaves no line.
LogSelection SelectLogLines(const std::string& log, const std::string& requestId);

}  // namespace toolkit
