#include "standins/vykbase/pipe_object_heap.h"

#include <cstdint>

namespace pipe_heap {

namespace {

// Made at the first use and kept for the life of the process: objects may
// be released by any thread until the library is unloaded.
HANDLE Heap() {
  static const HANDLE heap = HeapCreate(0, 0, 0);
  return heap;
}

// The guarded form, for tests (VYK_PIPE_HEAP_GUARD=1): every block ends
// where its own committed pages end, with a reserved page after them, and a
// released block's pages are decommitted and their addresses never handed
// out again. A write or read after the release, or past the block's end,
// faults at once in the thread that makes it, instead of showing later as
// a damaged heap. Addresses come from large reservations carved in order,
// so that a block costs its pages plus one of address space, not 64 KiB.
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kAlignment = MEMORY_ALLOCATION_ALIGNMENT;
constexpr uintptr_t kReservation = 64u << 20;

struct GuardedPages {
  SRWLOCK lock = SRWLOCK_INIT;
  uintptr_t next = 0;  // the first page not yet handed out
  uintptr_t end = 0;   // the end of the current reservation
};

GuardedPages& Pages() {
  static GuardedPages pages;
  return pages;
}

// A block this large (a long message's buffer) has a reservation of its own.
constexpr uintptr_t kOwnReservation = 1u << 20;

// The next `span` bytes of the current reservation, a new one when it has
// not that many left.
uintptr_t CarveGuarded(uintptr_t span) {
  GuardedPages& pages = Pages();
  AcquireSRWLockExclusive(&pages.lock);
  if (pages.end - pages.next < span) {
    void* reserved = VirtualAlloc(nullptr, kReservation, MEM_RESERVE, PAGE_NOACCESS);
    if (reserved == nullptr) {
      ReleaseSRWLockExclusive(&pages.lock);
      throw std::bad_alloc();
    }
    pages.next = reinterpret_cast<uintptr_t>(reserved);
    pages.end = pages.next + kReservation;
  }
  const uintptr_t start = pages.next;
  pages.next += span;
  ReleaseSRWLockExclusive(&pages.lock);
  return start;
}

void* AllocateGuarded(size_t size) {
  const uintptr_t rounded = (static_cast<uintptr_t>(size) + kAlignment - 1) & ~(kAlignment - 1);
  const uintptr_t committed = (rounded + kPage - 1) & ~(kPage - 1);
  const uintptr_t span = committed + kPage;  // the page after stays reserved
  if (rounded < size || span < committed) throw std::bad_alloc();
  uintptr_t start = 0;
  if (span >= kOwnReservation) {
    start = reinterpret_cast<uintptr_t>(VirtualAlloc(nullptr, span, MEM_RESERVE, PAGE_NOACCESS));
    if (start == 0) throw std::bad_alloc();
  } else {
    start = CarveGuarded(span);
  }
  if (VirtualAlloc(reinterpret_cast<void*>(start), committed, MEM_COMMIT, PAGE_READWRITE) ==
      nullptr)
    throw std::bad_alloc();
  return reinterpret_cast<void*>(start + committed - rounded);
}

void ReleaseGuarded(void* block) {
  // The block starts in the first of its pages, and the run of committed
  // pages from there ends at the reserved page after them.
  void* first = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) & ~(kPage - 1));
  MEMORY_BASIC_INFORMATION region = {};
  if (VirtualQuery(first, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
      VirtualFree(first, region.RegionSize, MEM_DECOMMIT) == 0) {
    // Released twice, or never handed out here: as loud as a use after release.
    RaiseException(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), EXCEPTION_NONCONTINUABLE, 0,
                   nullptr);
  }
}

}  // namespace

bool Guarded() {
  static const bool guarded = [] {
    char value[8] = {};
    const DWORD n = GetEnvironmentVariableA("VYK_PIPE_HEAP_GUARD", value, sizeof value);
    return n == 1 && value[0] == '1';
  }();
  return guarded;
}

void* Allocate(size_t size) {
  if (Guarded()) return AllocateGuarded(size != 0 ? size : 1);
  const HANDLE heap = Heap();
  void* block = heap != nullptr ? HeapAlloc(heap, 0, size != 0 ? size : 1) : nullptr;
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  if (Guarded()) {
    ReleaseGuarded(block);
    return;
  }
  HeapFree(Heap(), 0, block);
}

void* AllocateReadBuffer(size_t size) {
  if (Guarded()) return AllocateGuarded(size != 0 ? size : 1);
  // As any other block of the program's: its failures are the program's.
  return ::operator new(size);
}

void ReleaseReadBuffer(void* block) {
  if (block == nullptr) return;
  if (Guarded()) {
    ReleaseGuarded(block);
    return;
  }
  ::operator delete(block);
}

}  // namespace pipe_heap
