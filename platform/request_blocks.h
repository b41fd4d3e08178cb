// Blocks that know where they came from: from the memory of the request
// that the thread is working on (request_memory.h) when there is one, else
// from the C runtime's heap. Each goes back where it came from, whichever
// thread releases it, so code that makes a block needs no idea of whether it
// runs inside a request (the service) or not (the tools and tests). A block
// made inside a request must be released, or no longer used, before the
// request ends.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

class RequestMemory;
RequestMemory* CurrentRequestMemory();

// A block of `size` bytes from the thread's current request memory (the C
// runtime's heap outside a request); null when there is no memory.
void* AllocateBlock(size_t size);
// The same from `memory` (null: the C runtime's heap).
void* AllocateBlockIn(RequestMemory* memory, size_t size);
// `block` (null: a new one) grown or shrunk to `size` bytes in the place it
// came from, its contents kept; null when there is no memory, the block then
// unchanged.
void* ReallocateBlock(void* block, size_t size);
// Gives the block back where it came from; null is ignored.
void ReleaseBlock(void* block);

// An allocator over these blocks for the containers of a request's rule
// model. A container takes the memory current where it is made and keeps it:
// one made inside a request stays in its memory, one made outside stays in
// the C runtime's heap wherever it grows. A copy takes the memory current
// where it is copied. As with std::pmr's allocators, nothing propagates on
// assignment or swap; allocators are equal when they share their memory.
template <class T>
class RequestAllocator {
 public:
  using value_type = T;
  RequestAllocator() : memory_(CurrentRequestMemory()) {}
  template <class U>
  RequestAllocator(const RequestAllocator<U>& other)  // NOLINT: converting, as allocators are
      : memory_(other.memory()) {}

  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = AllocateBlockIn(memory_, count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { ReleaseBlock(block); }
  RequestAllocator select_on_container_copy_construction() const { return RequestAllocator(); }

  RequestMemory* memory() const { return memory_; }
  template <class U>
  bool operator==(const RequestAllocator<U>& other) const {
    return memory_ == other.memory();
  }
  template <class U>
  bool operator!=(const RequestAllocator<U>& other) const {
    return memory_ != other.memory();
  }

 private:
  RequestMemory* memory_;
};

}  // namespace platform
