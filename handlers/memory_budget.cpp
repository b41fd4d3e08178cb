#include "memory_budget.h"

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
  static MemoryBudget budget(size_t{512} * 1024 * 1024, 10000);
  return budget;
}

BudgetGrant::BudgetGrant(size_t bytes) : bytes_(bytes), granted_(LargeBufferBudget().Take(bytes)) {
  if (!granted_) {
    const MemoryBudget& budget = LargeBufferBudget();
    LOG_ERROR(
        u"%u memory budget of %u MiB for large buffers exhausted: %u bytes not had within %u ms\n",
        VYK_LINE, static_cast<uint32_t>(budget.bytes() >> 20), static_cast<uint32_t>(bytes),
        budget.waitMs());
  }
}

BudgetGrant::~BudgetGrant() {
  if (granted_) LargeBufferBudget().Give(bytes_);
}

}  // namespace handlers
