// Named mutexes shared by every process of the machine, as the service uses
// them to make sure that only one instance runs.
#pragma once

#include <cstdint>

#include "platform/scoped_handle.h"

namespace platform {

// One handle of a named mutex. Closing the handle does not release a mutex
// that the thread owns; that takes ReleaseNamedMutex.
struct MutexHandleTraits {
  using Handle = void*;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static void Close(Handle handle);
};
using MutexHandle = ScopedHandle<MutexHandleTraits>;

constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorAlreadyExists = 183;

struct MutexCreation {
  MutexHandle handle;  // empty when creation failed
  uint32_t error = 0;  // the last error right after the creation call
};

// CreateMutexW, not initially owned, with a security descriptor (revision 1)
// that lets every account and session open the mutex and wait for it
// (synchronize and query rights) and gives full access only to LocalSystem
// and the administrators; the attributes are not inherited. An existing
// mutex of that name is opened and reported with kErrorAlreadyExists.
MutexCreation CreateSharedMutex(const char16_t* name);

enum class WaitOutcome { kSignaled, kAbandoned, kTimedOut, kFailed };

// WaitForSingleObject. On kFailed, LastError() tells why.
WaitOutcome WaitForMutex(const MutexHandle& mutex, uint32_t timeoutMs);

// ReleaseMutex; only the owning thread succeeds.
bool ReleaseNamedMutex(const MutexHandle& mutex);

}  // namespace platform
