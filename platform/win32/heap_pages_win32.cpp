#include <malloc.h>
#include <windows.h>

#include <cstdint>

#include "platform/heap_pages.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr uintptr_t kPage = 4096;
// Left alone at each end of a free block: the heap keeps its links to the
// block's neighbours there.
constexpr uintptr_t kBlockEdge = 64;

size_t ReleaseInnerPages(const PROCESS_HEAP_ENTRY& entry) {
  if (entry.cbData <= 2 * kBlockEdge + kPage) return 0;
  const uintptr_t data = reinterpret_cast<uintptr_t>(entry.lpData);
  const uintptr_t first = (data + kBlockEdge + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (data + entry.cbData - kBlockEdge) & ~(kPage - 1);
  if (end <= first) return 0;
  void* pages = reinterpret_cast<void*>(first);
  return VirtualAlloc(pages, end - first, MEM_RESET, PAGE_READWRITE) != nullptr ? end - first : 0;
}

bool IsFreeBlock(const PROCESS_HEAP_ENTRY& entry) {
  return (entry.wFlags &
          (PROCESS_HEAP_ENTRY_BUSY | PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) == 0;
}

}  // namespace

size_t ReleaseFreeHeapPages() {
  const KeepLastError keep;
  // A process started under a debugger has its heap check that free blocks
  // keep their fill pattern.
  if (IsDebuggerPresent()) return 0;
  const HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
  if (heap == nullptr || !HeapLock(heap)) return 0;
  size_t released = 0;
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    if (IsFreeBlock(entry)) released += ReleaseInnerPages(entry);
  }
  HeapUnlock(heap);
  return released;
}

}  // namespace platform
