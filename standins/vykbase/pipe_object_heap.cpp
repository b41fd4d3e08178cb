#include "standins/vykbase/pipe_object_heap.h"

namespace pipe_heap {

namespace {

// Made at the first use and kept for the life of the process: objects may
// be released by any thread until the library is unloaded.
HANDLE Heap() {
  static const HANDLE heap = HeapCreate(0, 0, 0);
  return heap;
}

}  // namespace

void* Allocate(size_t size) {
  const HANDLE heap = Heap();
  void* block = heap != nullptr ? HeapAlloc(heap, 0, size != 0 ? size : 1) : nullptr;
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Release(void* block) {
  if (block != nullptr) HeapFree(Heap(), 0, block);
}

}  // namespace pipe_heap
