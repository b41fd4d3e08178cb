#include "service/response_text.h"

#include <cstring>

#include "platform/request_blocks.h"

ResponseText::~ResponseText() { platform::ReleaseBlock(block_); }

void ResponseText::Clear() {
  head_.clear();
  TakeBlock(nullptr);
}

void ResponseText::TakeBlock(char* block) {
  platform::ReleaseBlock(block_);
  block_ = block;
  blockLength_ = block != nullptr ? std::strlen(block) : 0;
}

std::string ResponseText::ToString() const {
  std::string text;
  text.reserve(size());
  text.append(head_).append(Block(), blockLength_);
  return text;
}
