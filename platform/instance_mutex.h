// Named mutexes shared by every process of the machine, as the service uses
// them to make sure that only one instance runs.
#pragma once

#include <cstdint>

namespace platform {

// Owns one handle of a named mutex. Closing the handle does not release a
// mutex that the thread owns; that takes ReleaseNamedMutex.
class MutexHandle {
 public:
  MutexHandle() = default;
  explicit MutexHandle(void* handle) : handle_(handle) {}
  MutexHandle(MutexHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  MutexHandle& operator=(MutexHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;
  ~MutexHandle() { Close(); }

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Close();

 private:
  void* handle_ = nullptr;
};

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
