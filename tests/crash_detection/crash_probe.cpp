// A program that crashes in the way it is told, for the test that checks
// how a crash shows under Wine.
#include <windows.h>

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
  return 0;
}
