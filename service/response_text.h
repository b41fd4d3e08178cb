// A response text as the service holds it from the handler to the framing:
// the process id digits, then the block the handler answered with.
#pragma once

#include <cstddef>
#include <string>

#include "handlers/answer_block.h"

class ResponseText {
 public:
  ResponseText() = default;
  ResponseText(const ResponseText&) = delete;
  ResponseText& operator=(const ResponseText&) = delete;

  void Clear();
  void SetHead(std::string head) { head_ = std::move(head); }
  // Takes the NUL-terminated block (platform::AllocateBlock; null for none)
  // for good; a block taken before is given back.
  void TakeBlock(char* block) { block_.Take(block); }
  // Where a handler leaves its block.
  handlers::AnswerBlock* Answer() { return &block_; }

  const std::string& Head() const { return head_; }
  const char* Block() const { return block_.Text(); }
  size_t BlockLength() const { return block_.Length(); }
  size_t size() const { return head_.size() + block_.Length(); }
  bool empty() const { return size() == 0; }

  // The whole text in one string, where a caller needs it so.
  std::string ToString() const;

 private:
  std::string head_;
  handlers::AnswerBlock block_;
};
