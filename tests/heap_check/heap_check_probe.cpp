// What the heap-checked tests rely on: that Wine's heap checking sees a write
// into memory the C runtime's heap owns. Told how, the probe writes into a
// block it freed, or past the end of a block it holds, then goes on using
// the heap as any program would; "none" writes nothing wrong. With
// "child-then-freed-block" it first starts a copy of itself that keeps its
// output open for ten minutes, as a service host started by a test does, so
// that heap_checked.sh shows that it ends such a run at once.
//
//   heap_check_probe none|freed-block|tail|child-then-freed-block|sleep
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr std::size_t kSize = 200;

// A few heap operations after the fault, so that the check runs on them.
void UseTheHeap() {
  for (int i = 0; i < 200; ++i) {
    void* block = std::malloc(16 + i % 300);
    if (block == nullptr) {
      std::printf("probe: allocation %d failed\n", i);
      return;
    }
    std::free(block);
  }
}

void StartSleepingCopy() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" sleep";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("probe: the copy did not start (%lu)\n", GetLastError());
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* how = argc > 1 ? argv[1] : L"none";
  if (std::wcscmp(how, L"sleep") == 0) {
    Sleep(600000);
    return 0;
  }
  if (std::wcscmp(how, L"child-then-freed-block") == 0) {
    StartSleepingCopy();
    how = L"freed-block";
  }
  // The block and the places written reach the compiler through volatile
  // values only, so that it neither drops the faulty writes nor warns of
  // them.
  volatile std::uintptr_t address = reinterpret_cast<std::uintptr_t>(std::malloc(kSize));
  volatile std::size_t inside = kSize / 4, past = kSize;
  char* block = reinterpret_cast<char*>(address);
  std::memset(block, 1, kSize);
  if (std::wcscmp(how, L"freed-block") == 0) {
    std::free(block);
    reinterpret_cast<volatile char*>(address)[inside] = 7;
  } else if (std::wcscmp(how, L"tail") == 0) {
    reinterpret_cast<volatile char*>(address)[past] = 7;
    std::free(block);
  } else {
    std::free(block);
  }
  UseTheHeap();
  std::printf("probe: done\n");
  return 0;
}
