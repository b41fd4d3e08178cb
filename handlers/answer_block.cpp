/*
 * Passes ownership of a text block in and out, changing pointer and length together; strlen runs
 * once, when the block is taken.
 */
#include "handlers/answer_block.h"

#include <cstring>

#include "platform/request_blocks.h"

namespace handlers {

AnswerBlock::~AnswerBlock() { platform::ReleaseBlock(block_); }

void AnswerBlock::Take(char* block) {
  platform::ReleaseBlock(block_);
  block_ = block;
  length_ = block != nullptr ? std::strlen(block) : 0;
}

char* AnswerBlock::Release() {
  char* block = block_;
  block_ = nullptr;
  length_ = 0;
  return block;
}

}  // namespace handlers
