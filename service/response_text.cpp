#include "service/response_text.h"

void ResponseText::Clear() {
  head_.clear();
  block_.Take(nullptr);
}

std::string ResponseText::ToString() const {
  std::string text;
  text.reserve(size());
  text.append(head_).append(Block(), BlockLength());
  return text;
}
