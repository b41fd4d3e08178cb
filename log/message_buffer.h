// The buffer of one written message, taken from the base library's allocator
// and given back when the buffer goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/IBaseLibrary.h"

class MessageBuffer {
 public:
  // count characters of unitSize bytes each; no memory when there is no
  // allocator, Alloc fails or the byte size does not fit its 32 bits.
  MessageBuffer(size_t count, size_t unitSize);
  ~MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  template <class CharT>
  CharT* Data() const {
    return static_cast<CharT*>(memory_);
  }
  size_t Count() const { return count_; }

 private:
  IMemoryAllocator* allocator_;  // the one that the memory goes back to
  void* memory_ = nullptr;
  size_t count_;
  uint32_t byteSize_ = 0;
};
