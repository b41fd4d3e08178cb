#include "log/message_buffer.h"

#include <mutex>

#include "log/base_library_links.h"

namespace {

// Asked for once per process; an allocator missing then stays missing.
IMemoryAllocator* AllocatorCell() {
  static std::once_flag once;
  static IMemoryAllocator* allocator = nullptr;
  std::call_once(
      once, [] { allocator = ModuleFactoryRef().Create<IMemoryAllocator>(CLSID_MemoryAllocator); });
  return allocator;
}

}  // namespace

MessageBuffer::MessageBuffer(size_t count, size_t unitSize) : count_(count) {
  IMemoryAllocator* allocator = AllocatorCell();
  if (!allocator || unitSize == 0 || count > UINT32_MAX / unitSize) return;
  byteSize_ = static_cast<uint32_t>(count * unitSize);
  memory_ = allocator->Alloc(byteSize_);
}

MessageBuffer::~MessageBuffer() {
  if (memory_) AllocatorCell()->Free(memory_);
}
