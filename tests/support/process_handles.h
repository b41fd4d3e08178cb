// The handles another process holds, counted from the system's handle
// table by their owner's process id (NtQuerySystemInformation with
// SystemHandleInformation). GetProcessHandleCount would be the documented
// way, but Wine 8 answers it with 0 for any process but the caller.
#pragma once

#include <windows.h>

#include <cstddef>

namespace test_support {

// The count, or SIZE_MAX when the table cannot be read.
size_t ProcessHandleCount(DWORD processId);

}  // namespace test_support
