// The memory of one request's work, apart from the C runtime's heap: the
// many small blocks of its rule model and its large buffers come from here,
// and all of it goes back to the system at once when the request ends. In
// the C runtime's heap a burst of large requests grows the heap's segments,
// and a few blocks that outlive the burst (a thread's record in the C
// runtime, an object kept for reuse) would keep every page below them in
// use: a heap that gives free pages back only above its last block in use
// (Wine's) then stays tens of megabytes larger after each burst. Made and
// destroyed whole with each request, nothing here pins anything.
//
// On Windows the place is a private heap (HeapCreate at its first block,
// HeapDestroy at the end); natively a list of blocks that it frees at the
// end.
#pragma once

#include <cstddef>

namespace platform {

class RequestMemory {
 public:
  RequestMemory() = default;
  // Gives back every block made in it that is still there.
  ~RequestMemory();
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // A block of `size` bytes (at least one), aligned as the C runtime's
  // malloc aligns; null when there is no memory.
  void* Allocate(size_t size);
  // The block grown or shrunk to `size` bytes, its contents kept; null when
  // there is no memory, the block then unchanged.
  void* Reallocate(void* block, size_t size);
  // Gives back a block of this memory before the end; null is ignored.
  void Release(void* block);

  // Blocks made in it and not yet released.
  size_t BlocksHeld() const { return blocks_; }

 private:
  void* place_ = nullptr;  // the private heap or the list, made at the first block
  size_t blocks_ = 0;
};

// The memory of the request that this thread is working on, or null
// outside a request.
RequestMemory* CurrentRequestMemory();

// Opened where the work of a request starts, on the thread that does it:
// its memory is the thread's current one until the scope ends, and is then
// given back whole. Everything made in it must be gone or no longer used
// when the scope ends. Scopes nest; the outer one is current again after.
class RequestMemoryScope {
 public:
  RequestMemoryScope();
  ~RequestMemoryScope();
  RequestMemoryScope(const RequestMemoryScope&) = delete;
  RequestMemoryScope& operator=(const RequestMemoryScope&) = delete;

  RequestMemory& memory() { return memory_; }

 private:
  RequestMemory memory_;
  RequestMemory* outer_;
};

}  // namespace platform
