// Owners of the handles of the service control manager and of processes.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

struct ServiceHandleClose {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

struct KernelHandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using KernelHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, KernelHandleClose>;

// Memory that a system call allocated with LocalAlloc for its caller.
struct LocalMemoryFree {
  void operator()(void* memory) const { LocalFree(memory); }
};
