// A program that crashes in the way it is told, for the test that checks
// how a crash shows under Wine; or that ends at once and leaves a process
// of its own holding its output ("outlive").
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// Recursing without end is what it is for.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Deeper(volatile int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Deeper(depth + 1) + frame[0];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 0;
  if (std::wcscmp(argv[1], L"access-violation") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (std::wcscmp(argv[1], L"stack-overflow") == 0) return Deeper(0);
  if (std::wcscmp(argv[1], L"linger") == 0) {
    Sleep(20000);
    return 0;
  }
  if (std::wcscmp(argv[1], L"outlive") == 0) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t line[MAX_PATH + 16];
    std::swprintf(line, MAX_PATH + 16, L"\"%ls\" linger", self);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION lingering = {};
    // Inheriting handles, it holds this program's output as its own.
    if (!CreateProcessW(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &lingering)) {
      return 2;
    }
    std::printf("started process %lu, which outlives this one\n", lingering.dwProcessId);
    std::fflush(stdout);
    return 0;
  }
  return 0;
}
