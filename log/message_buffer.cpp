#include "log/message_buffer.h"

#include "base_library/base_library_port.h"

MessageBuffer::MessageBuffer(size_t count, size_t unitSize)
    : allocator_(BoundBaseLibrary().Allocator()), count_(count) {
  // Dividing the limit avoids a wrapping product.
  if (!allocator_ || unitSize == 0 || count > UINT32_MAX / unitSize) return;
  byteSize_ = static_cast<uint32_t>(count * unitSize);
  memory_ = allocator_->Alloc(byteSize_);
}

MessageBuffer::~MessageBuffer() {
  if (memory_) allocator_->Free(memory_);
}
