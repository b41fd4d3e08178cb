#include "handlers/answer_block.h"

#include <cstdlib>
#include <cstring>

namespace handlers {

AnswerBlock::~AnswerBlock() { std::free(block_); }

void AnswerBlock::Take(char* block) {
  std::free(block_);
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
