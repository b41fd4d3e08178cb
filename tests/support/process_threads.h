// The threads another process runs now, counted from a Toolhelp32 snapshot.
#pragma once

#include <windows.h>

#include <cstddef>

namespace test_support {

// The count, 0 when no snapshot can be had.
size_t ProcessThreadCount(DWORD processId);

}  // namespace test_support
