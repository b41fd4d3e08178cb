// The one owner of an operating system handle. The traits say what an empty
// handle is, which values are valid and how one is closed:
//   using Handle = ...;
//   static Handle Null();
//   static bool IsValid(Handle handle);
//   static void Close(Handle handle);  // only called for valid handles
// Closing leaves the thread's last error as it was, so that a handle going
// out of scope between a failing call and the caller's look at the error
// does not replace that error.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace platform {

template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Close(); }

  Handle get() const { return handle_; }
  bool valid() const { return Traits::IsValid(handle_); }
  explicit operator bool() const { return valid(); }

  // Gives the handle up without closing it.
  Handle release() { return std::exchange(handle_, Traits::Null()); }
  // Closes the handle held and takes `handle`.
  void reset(Handle handle = Traits::Null()) {
    Close();
    handle_ = handle;
  }
  void Close() {
    const Handle closing = release();
    if (!Traits::IsValid(closing)) return;
    KeepLastError keep;
    Traits::Close(closing);
  }

 private:
  Handle handle_ = Traits::Null();
};

}  // namespace platform
