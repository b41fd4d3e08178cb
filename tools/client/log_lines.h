// vykctl log: the lines of the service's log that belong to the host's last
// start, or to one request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace toolkit {

// What the host writes to the log when it starts and when it stops (after
// the timestamp, the level and "[VykHost] ").
constexpr char kHostStartLine[] = "VykHost start";
constexpr char kHostStopLine[] = "VykHost stop";

struct LogSelection {
  bool found = false;
  // The log tags its lines with the request that wrote them ("... T<thread>
  // {id} <level> [module] text"): a request without a line logged nothing.
  bool tagged = false;
  // Failure lines that the log counted instead of writing them, alike lines
  // of a flood ("N more lines like ... were not written"): a request's lines
  // may be among them.
  uint64_t foldedLines = 0;
  std::string lines;
};

// Without a request id: the lines from the host's last start line on (the
// whole log when there is none). With one: in a tagged log, every line that
// the request wrote, whatever ran beside it; in a log without tags, the
// lines that a failed request left, that is the line "dispatch command {id}
// error" and the lines before it back to the previous request's end or the
// host's start. `lastLines` (0: all) keeps the selection's last lines only.
LogSelection SelectLogLines(const std::string& log, const std::string& requestId,
                            size_t lastLines = 0);

// The whole lines of `text` that `requestId` tagged (all of them for an
// empty id): what vykctl log --follow prints of what the log gains.
std::string TaggedLines(const std::string& text, const std::string& requestId);

}  // namespace toolkit
