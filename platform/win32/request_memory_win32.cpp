#include <windows.h>

#include "platform/request_memory.h"

namespace platform {

namespace {

HANDLE HeapOf(void* place) { return static_cast<HANDLE>(place); }

}  // namespace

// HeapDestroy gives back every page of the heap, those of its large blocks
// included, whatever is still allocated in it.
RequestMemory::~RequestMemory() {
  if (place_ != nullptr) HeapDestroy(HeapOf(place_));
}

// The heap is made at the first block, so that a request that makes none
// (most of them) costs no heap. It grows as needed; blocks beyond the
// heap's own threshold get pages of their own inside it.
void* RequestMemory::Allocate(size_t size) {
  if (place_ == nullptr) place_ = HeapCreate(0, 0, 0);
  if (place_ == nullptr) return nullptr;
  void* block = HeapAlloc(HeapOf(place_), 0, size != 0 ? size : 1);
  if (block != nullptr) ++blocks_;
  return block;
}

void* RequestMemory::Reallocate(void* block, size_t size) {
  if (block == nullptr) return Allocate(size);
  return HeapReAlloc(HeapOf(place_), 0, block, size != 0 ? size : 1);
}

void RequestMemory::Release(void* block) {
  if (block == nullptr) return;
  if (HeapFree(HeapOf(place_), 0, block)) --blocks_;
}

}  // namespace platform
