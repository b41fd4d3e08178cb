// The one lock of the pipe manager: a slim reader/writer lock taken
// exclusively, held by a SlimGuard for a scope. It takes no heap block
// (std::mutex makes one at its first use, in the C runtime's heap) and its
// condition variables wake without a round trip through Wine's server.
#pragma once

#include <windows.h>

class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

 private:
  friend class SlimGuard;
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds a SlimLock for its scope; waits on a condition variable only while
// holding it.
class SlimGuard {
 public:
  explicit SlimGuard(SlimLock& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_.lock_); }
  ~SlimGuard() { ReleaseSRWLockExclusive(&lock_.lock_); }
  SlimGuard(const SlimGuard&) = delete;
  SlimGuard& operator=(const SlimGuard&) = delete;

  // Lets the lock go until `condition` is woken or `timeoutMs` passes, and
  // holds it again.
  void Wait(CONDITION_VARIABLE& condition, DWORD timeoutMs) {
    SleepConditionVariableSRW(&condition, &lock_.lock_, timeoutMs, 0);
  }

 private:
  SlimLock& lock_;
};
