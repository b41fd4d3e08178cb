// Puts the service's answer back together from its frames: each frame is the
// request id, total, offset and chunk length as 10-digit numbers, and the
// chunk. Frames must arrive in order and agree with each other.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace client {

class FrameAssembler {
 public:
  enum class Status { kIncomplete, kComplete, kForeign, kMalformed };

  explicit FrameAssembler(std::string requestId);

  // kForeign for a frame of another request (ignored); kMalformed with a
  // reason for a frame that breaks the answer.
  Status Add(std::string_view frame, std::string* error);

  bool started() const { return started_; }
  const std::string& text() const { return text_; }
  // The text, handed over: the assembler is left empty.
  std::string TakeText() { return std::move(text_); }

 private:
  std::string requestId_;
  bool started_ = false;
  unsigned long long total_ = 0;
  std::string text_;
};

}  // namespace client
