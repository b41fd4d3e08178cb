// Owners of the handles of the service control manager and of processes, and
// of memory that a system call allocated for its caller.
#pragma once

#include <windows.h>

#include "platform/win32/win32_handles.h"

using platform::KernelHandle;
using platform::ServiceHandle;

// Memory that a system call allocated with LocalAlloc for its caller.
struct LocalMemoryFree {
  void operator()(void* memory) const { LocalFree(memory); }
};
