// A response text as the service holds it from the handler to the framing:
// the process id digits, then the text block the handler handed over. The
// block is kept as it came (a platform::AllocateBlock block, given back
// here) rather than copied after the digits, since the largest answers run
// to tens of megabytes.
#pragma once

#include <cstddef>
#include <string>

class ResponseText {
 public:
  ResponseText() = default;
  ~ResponseText();
  ResponseText(const ResponseText&) = delete;
  ResponseText& operator=(const ResponseText&) = delete;

  void Clear();
  void SetHead(std::string head) { head_ = std::move(head); }
  // Takes the NUL-terminated block (platform::AllocateBlock; null for none)
  // for good; a block taken before is given back.
  void TakeBlock(char* block);

  const std::string& Head() const { return head_; }
  const char* Block() const { return block_ != nullptr ? block_ : ""; }
  size_t BlockLength() const { return blockLength_; }
  size_t size() const { return head_.size() + blockLength_; }
  bool empty() const { return size() == 0; }

  // The whole text in one string, where a caller needs it so.
  std::string ToString() const;

 private:
  std::string head_;
  char* block_ = nullptr;
  size_t blockLength_ = 0;
};
