// A heap of the pipe manager's own for its long-lived small objects: the
// pipe instances and the list of them, which live on after a burst of
// clients that made them. In the C runtime's heap such an object, made while
// large requests are being served, lands among their freed blocks, and the
// heap gives back only the free pages above the last block in use: a few
// bytes kept there would pin tens of megabytes after every burst. Here they
// pin nothing.
#pragma once

#include <windows.h>

#include <cstddef>
#include <new>

namespace pipe_heap {

// A block of `size` bytes from the pipe objects' heap; throws
// std::bad_alloc when there is none.
void* Allocate(size_t size);
void Release(void* block);

// Whether the blocks are guarded (VYK_PIPE_HEAP_GUARD=1 when the process
// first takes one; a test switch): each block then has pages of its own,
// ends where they end, and faults at any access once released.
bool Guarded();

// The buffers that the system reads messages into. They come and go with
// the messages, so they are the program's ordinary blocks (operator new);
// guarded, they are guarded blocks too, so that a read that completes into
// a buffer already let go faults where it lands.
void* AllocateReadBuffer(size_t size);
void ReleaseReadBuffer(void* block);

// An allocator for the containers of such objects.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Allocate(count * sizeof(T)));
  }
  void deallocate(T* block, size_t) { Release(block); }
  template <class U>
  bool operator==(const Allocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const Allocator<U>&) const {
    return false;
  }
};

// An allocator for those buffers.
template <class T>
struct ReadBufferAllocator {
  using value_type = T;
  ReadBufferAllocator() = default;
  template <class U>
  ReadBufferAllocator(const ReadBufferAllocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateReadBuffer(count * sizeof(T)));
  }
  void deallocate(T* block, size_t) { ReleaseReadBuffer(block); }
  template <class U>
  bool operator==(const ReadBufferAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const ReadBufferAllocator<U>&) const {
    return false;
  }
};

}  // namespace pipe_heap
