#include "log/long_message_allowance.h"

#include <system_error>

bool LongMessageAllowance::Take(size_t bytes) {
  if (bytes < kLongBytes) return false;
  try {
    std::unique_lock<std::mutex> guard(lock_);
    givenBack_.wait(guard, [&] { return held_ == 0 || (held_ <= bytes_ && bytes <= bytes_ - held_); });
    held_ += bytes;
    return true;
  } catch (const std::system_error&) {
    // The lock's own first use may need memory the process has not got: a
    // log statement never fails for it.
    return false;
  }
}

void LongMessageAllowance::Give(size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    held_ -= bytes;
  }
  givenBack_.notify_all();
}

size_t LongMessageAllowance::Held() const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_;
}

LongMessageAllowance& LongMessages() {
  // Never destroyed: a statement may log while the process ends.
  static LongMessageAllowance* allowance = new LongMessageAllowance(64u << 20);
  return *allowance;
}
