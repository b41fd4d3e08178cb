#include "handlers/memory_budget.h"

#include <chrono>

#include "log/logger.h"

namespace handlers {

bool MemoryBudget::Take(size_t bytes) {
  if (bytes > bytes_) return false;
  std::unique_lock<std::mutex> guard(lock_);
  const bool fits = givenBack_.wait_for(guard, std::chrono::milliseconds(waitMs_),
                                        [&] { return bytes_ - used_ >= bytes; });
  if (!fits) return false;
  used_ += bytes;
  return true;
}

void MemoryBudget::Give(size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    used_ -= bytes < used_ ? bytes : used_;
  }
  givenBack_.notify_all();
}

size_t MemoryBudget::inUse() const {
  std::lock_guard<std::mutex> guard(lock_);
  return used_;
}

MemoryBudget& LargeBufferBudget() {
  static MemoryBudget budget(size_t{768} * 1024 * 1024, 10000);
  return budget;
}

BudgetGrant::BudgetGrant(AnswerScope* scope, size_t bytes)
    : scope_(scope), bytes_(bytes), granted_(false) {
  if (scope_ != nullptr && scope_->covered_ >= bytes) {
    scope_->covered_ -= bytes;
    granted_ = fromScope_ = true;
    return;
  }
  granted_ = LargeBufferBudget().Take(bytes);
  if (!granted_) {
    const MemoryBudget& budget = LargeBufferBudget();
    LOG_ERROR(
        u"%u memory budget of %u MiB for large buffers exhausted: %u bytes not had within %u ms\n",
        VYK_LINE, static_cast<uint32_t>(budget.bytes() >> 20), static_cast<uint32_t>(bytes),
        budget.waitMs());
  }
}

// A grant taken from the request's own goes back to it: the scope outlives
// every grant of its handler.
BudgetGrant::~BudgetGrant() {
  if (!granted_) return;
  if (fromScope_) {
    scope_->covered_ += bytes_;
  } else {
    LargeBufferBudget().Give(bytes_);
  }
}

void BudgetGrant::KeepUntilAnswered() {
  if (!granted_ || scope_ == nullptr) return;
  // Taken from the request's grant, the bytes stay taken with it.
  if (!fromScope_) scope_->kept_ += bytes_;
  granted_ = false;
}

AnswerScope::AnswerScope(size_t requestBytes) {
  if (requestBytes >= kLargeRequest) {
    request_.emplace(nullptr, requestBytes * kLargeRequestFactor);
    admitted_ = static_cast<bool>(*request_);
    if (admitted_) covered_ = requestBytes * kLargeRequestFactor;
  }
}

AnswerScope::~AnswerScope() {
  if (kept_ != 0) LargeBufferBudget().Give(kept_);
}

}  // namespace handlers
