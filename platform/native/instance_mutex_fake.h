// Controls of the native named mutexes, for tests: they let a test look at a
// mutex and play the other process that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/instance_mutex.h"

namespace platform::fake {

struct NamedMutexState {
  uint32_t handles = 0;  // open handles; 0 means the mutex does not exist
  bool owned = false;
};
NamedMutexState NamedMutex(const std::u16string& name);

// Plays another process that has the mutex open and owns it.
void HoldNamedMutexElsewhere(const std::u16string& name, bool hold);

// The next creation fails with this error and no handle.
void FailNextMutexCreation(uint32_t error);

// The next wait ends with this outcome instead of the real one (kAbandoned
// takes ownership as a real abandoned wait does; kFailed sets LastError 6).
void SetNextMutexWait(std::optional<WaitOutcome> outcome);

}  // namespace platform::fake
