// The bytes that the large buffers of the rule commands (the read buffer, a
// packed set, the room for an answer of many megabytes) may hold at once,
// all requests together, so that many clients reading or setting the
// largest rule sets at the same time cannot exhaust a 32-bit process. A
// request whose buffer does not fit waits a bounded time for others to give
// theirs back, and is then refused: the handler answers as it answers a
// buffer that cannot be allocated, after logging why.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace handlers {

class MemoryBudget {
 public:
  MemoryBudget(size_t bytes, uint32_t waitMs) : bytes_(bytes), waitMs_(waitMs) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes`, waiting up to the bound for them; false when they could
  // not be had (more than the whole budget is never had).
  bool Take(size_t bytes);
  void Give(size_t bytes);

  size_t bytes() const { return bytes_; }
  uint32_t waitMs() const { return waitMs_; }
  size_t inUse() const;

 private:
  const size_t bytes_;
  const uint32_t waitMs_;
  mutable std::mutex lock_;
  std::condition_variable givenBack_;
  size_t used_ = 0;  // under lock_
};

// The process-wide budget: 512 MiB, a wait of at most 10 s.
MemoryBudget& LargeBufferBudget();

// Bytes taken from the large-buffer budget for as long as it lives, with
// the refusal logged (level 35) when they cannot be had.
class BudgetGrant {
 public:
  explicit BudgetGrant(size_t bytes);
  ~BudgetGrant();
  BudgetGrant(const BudgetGrant&) = delete;
  BudgetGrant& operator=(const BudgetGrant&) = delete;
  explicit operator bool() const { return granted_; }

 private:
  size_t bytes_;
  bool granted_;
};

}  // namespace handlers
