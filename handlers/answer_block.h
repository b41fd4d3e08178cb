// The text block a handler answers with: a NUL-terminated malloc block,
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

  // Takes the block (null for none) for good; a block taken before is freed.
  void Take(char* block);

  // Gives the block up to the caller (null for none), who frees it.
  char* Release();

  const char* Text() const { return block_ != nullptr ? block_ : ""; }
  size_t Length() const { return length_; }

 private:
  char* block_ = nullptr;
  size_t length_ = 0;
};

}  // namespace handlers
