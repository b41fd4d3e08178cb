// Wine's heap check against code with no fault at all. By default one thread
// takes blocks of 200 KB from the C runtime's heap, fills and frees each,
// while a second thread takes and frees small blocks; with "resize", three
// threads each take a small block, fill it, grow it, fill it again and free
// it. Nothing is written after a free or past a block's end. Under the heap
// check of Wine 8.0 (heap_checked.sh) the first gets "free block
// overwritten" in most runs, also on one processor, the second that or
// "invalid block tail"; the same calls from one thread never do. The check
// sees a block while another thread is still filling it.
// check_wine_reports.sh runs it.
//
//   free_race_probe [resize]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLargeBlocks = 400;
constexpr size_t kLargeSize = 200000;
constexpr int kResizes = 300000;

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

DWORD WINAPI ResizeBlocks(void*) {
  for (int i = 0; i < kResizes && done == 0; ++i) {
    const size_t size = 10 + (i * 7) % 300;
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) break;
    std::memset(block, 'x', size);
    char* grown = static_cast<char*>(std::realloc(block, size + 40));
    if (grown == nullptr) {
      std::free(block);
      break;
    }
    std::memset(grown, 'y', size + 40);
    std::free(grown);
  }
  InterlockedExchange(&done, 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool resize = argc > 1 && std::strcmp(argv[1], "resize") == 0;
  HANDLE threads[3];
  DWORD count = 0;
  if (resize) {
    for (; count < 3; ++count) {
      threads[count] = CreateThread(nullptr, 0, ResizeBlocks, nullptr, 0, nullptr);
    }
  } else {
    threads[count++] = CreateThread(nullptr, 0, FreeLargeBlocks, nullptr, 0, nullptr);
    threads[count++] = CreateThread(nullptr, 0, UseSmallBlocks, nullptr, 0, nullptr);
  }
  for (DWORD i = 0; i < count; ++i) {
    if (threads[i] == nullptr) return 2;
  }
  WaitForMultipleObjects(count, threads, TRUE, INFINITE);
  std::puts("free_race_probe: done");
  return 0;
}
