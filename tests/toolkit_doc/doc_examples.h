// The examples of docs/protocol.md, taken from its fenced blocks:
//
//   ```json request      a "Call" envelope sent as the JSON of one request
//   ```json answer       the response text expected for it
//   ```text answer       "(no answer)": the service sends nothing
//   ```text message      a whole request message: the id, the JSON, a NUL
//   ```text frames       the frames of its answer, one a line
//
// Every request or message is followed by its answer or frames. Process ids
// are written as 0000004242 and stand for the host's own.
#pragma once

#include <string>
#include <vector>

namespace doc_examples {

constexpr char kDocumentedProcessId[] = "0000004242";
constexpr char kNoAnswer[] = "(no answer)";

struct Example {
  enum class Kind { kRequest, kMessage };
  Kind kind;
  int line;  // where the request block starts in the document
  std::string request;
  std::vector<std::string> expected;  // the answer, or one entry per frame
};

// The examples in document order; a block out of place is an error in
// *error (with its line).
std::vector<Example> ExtractExamples(const std::string& markdown, std::string* error);

// `text` with every documented process id replaced by `digits`.
std::string WithProcessId(std::string text, const std::string& digits);

}  // namespace doc_examples
