// The text block a handler answers with: a NUL-terminated block of
// platform::AllocateBlock (the request's memory while a request is served),
// owned from the moment it is handed over until the answer has been sent.
// It is kept as it came rather than copied, since the largest answers run to
// tens of megabytes.
#pragma once

#include <cstddef>

namespace handlers {

class AnswerBlock {
 public:
  AnswerBlock() = default;
  ~AnswerBlock();
  AnswerBlock(const AnswerBlock&) = delete;
  AnswerBlock& operator=(const AnswerBlock&) = delete;

  // Takes the block (null for none) for good; a block taken before is given
  // back.
  void Take(char* block);

  // Gives the block up to the caller (null for none), who gives it back with
  // platform::ReleaseBlock.
  char* Release();

  const char* Text() const { return block_ != nullptr ? block_ : ""; }
  size_t Length() const { return length_; }

 private:
  char* block_ = nullptr;
  size_t length_ = 0;
};

}  // namespace handlers
