// The large blocks of the rule commands: a packed set on its way to the
// driver, or the read buffer that the driver fills. Each lives for one
// request and is freed when its owner goes, on every path. Its bytes are
// taken from the large-buffer budget first; a block refused by the budget or
// by the heap is empty, with the reason logged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handlers/memory_budget.h"

namespace handlers {

class RuleBuffer {
 public:
  // Empty (false) when the block cannot be had. Its room comes from `scope`
  // first (BudgetGrant).
  RuleBuffer(AnswerScope* scope, size_t size);
  ~RuleBuffer();
  RuleBuffer(const RuleBuffer&) = delete;
  RuleBuffer& operator=(const RuleBuffer&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  BudgetGrant grant_;
  void (*release_)(void* block);
  uint8_t* data_;
  size_t size_;
};

// Where the blocks come from (platform::AllocateBlock and ReleaseBlock: the
// request's memory while a request is served). Tests substitute their own
// to fail or watch the allocations. Returns the previous pair; null members
// restore the default.
struct RuleBufferAllocator {
  void* (*allocate)(size_t size);
  void (*release)(void* block);
};
RuleBufferAllocator SetRuleBufferAllocator(RuleBufferAllocator allocator);

}  // namespace handlers
