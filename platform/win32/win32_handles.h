// The Win32 handle kinds that the product, its stand-ins and its tools own.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

namespace platform {

// Kernel objects (files, pipes, events, processes, threads, mappings):
// CloseHandle. Calls report failure with null or with INVALID_HANDLE_VALUE,
// so neither is ever closed.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { CloseHandle(handle); }
};
using KernelHandle = ScopedHandle<KernelHandleTraits>;

// The service control manager and its services: CloseServiceHandle.
struct ServiceHandleTraits {
  using Handle = SC_HANDLE;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
  static void Close(Handle handle) { CloseServiceHandle(handle); }
};
using ServiceHandle = ScopedHandle<ServiceHandleTraits>;

// A new unnamed event, not signalled; empty when it could not be made.
inline KernelHandle NewEvent(bool manualReset = true) {
  return KernelHandle(CreateEventW(nullptr, manualReset, FALSE, nullptr));
}

}  // namespace platform
