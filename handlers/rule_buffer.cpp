#include "handlers/rule_buffer.h"

#include <mutex>

#include "log/logger.h"
#include "platform/request_blocks.h"

namespace handlers {

namespace {

std::mutex g_allocatorLock;
constexpr RuleBufferAllocator kRequestBlocks{&platform::AllocateBlock, &platform::ReleaseBlock};
RuleBufferAllocator g_allocator = kRequestBlocks;

// Copies both functions under one lock, so they belong together, and the allocation itself runs
// unlocked.
RuleBufferAllocator CurrentAllocator() {
  std::lock_guard<std::mutex> guard(g_allocatorLock);
  return g_allocator;
}

}  // namespace

RuleBuffer::RuleBuffer(AnswerScope* scope, size_t size) : grant_(scope, size) {
  const RuleBufferAllocator allocator = CurrentAllocator();
  release_ = allocator.release;
  data_ = grant_ ? static_cast<uint8_t*>(allocator.allocate(size)) : nullptr;
  size_ = data_ ? size : 0;
  if (grant_ && data_ == nullptr) {
    LOG_ERROR(u"%u no memory for a buffer of %u bytes\n", VYK_LINE, static_cast<uint32_t>(size));
  }
}

// The block goes back to the allocator that gave it, even when a test
// swapped the allocator meanwhile.
RuleBuffer::~RuleBuffer() {
  if (data_) release_(data_);
}

RuleBufferAllocator SetRuleBufferAllocator(RuleBufferAllocator allocator) {
  if (allocator.allocate == nullptr || allocator.release == nullptr) {
    allocator = kRequestBlocks;
  }
  std::lock_guard<std::mutex> guard(g_allocatorLock);
  RuleBufferAllocator previous = g_allocator;
  g_allocator = allocator;
  return previous;
}

}  // namespace handlers
