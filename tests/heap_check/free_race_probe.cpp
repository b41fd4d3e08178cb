// Wine's heap check against code with no fault at all: one thread takes
// blocks of 200 KB from the C runtime's heap, fills and frees each, while a
// second thread takes and frees small blocks. Nothing is written after a
// free. Under the heap check of Wine 8.0 (heap_checked.sh) the second thread
// reports "free block overwritten" for one of the large blocks in most runs,
// also on one processor; the same calls from one thread never do. The check
// sees a freed block while it is being filled. check_wine_reports.sh runs it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLargeBlocks = 400;
constexpr size_t kLargeSize = 200000;

volatile LONG done = 0;

DWORD WINAPI FreeLargeBlocks(void*) {
  for (int i = 0; i < kLargeBlocks && done == 0; ++i) {
    char* block = static_cast<char*>(std::malloc(kLargeSize));
    if (block == nullptr) break;
    std::memset(block, 'x', kLargeSize);
    std::free(block);
  }
  InterlockedExchange(&done, 1);
  return 0;
}

DWORD WINAPI UseSmallBlocks(void*) {
  while (done == 0) {
    void* block = std::malloc(16);
    if (block == nullptr) break;
    std::free(block);
  }
  InterlockedExchange(&done, 1);
  return 0;
}

}  // namespace

int main() {
  HANDLE threads[] = {CreateThread(nullptr, 0, FreeLargeBlocks, nullptr, 0, nullptr),
                      CreateThread(nullptr, 0, UseSmallBlocks, nullptr, 0, nullptr)};
  if (threads[0] == nullptr || threads[1] == nullptr) return 2;
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  std::puts("free_race_probe: done");
  return 0;
}
