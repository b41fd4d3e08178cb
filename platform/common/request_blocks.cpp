#include "platform/request_blocks.h"

#include <cstdint>
#include <cstdlib>

#include "platform/request_memory.h"

namespace platform {

namespace {

thread_local RequestMemory* t_current = nullptr;

// In front of every block: the memory it came from (null: the C runtime's
// heap). Its size keeps the caller's part aligned as malloc aligns (8 bytes
// in a 32-bit process, 16 in a 64-bit one).
struct alignas(2 * sizeof(void*)) BlockHeader {
  RequestMemory* owner;
};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* Behind(void* raw, RequestMemory* owner) {
  if (raw == nullptr) return nullptr;
  BlockHeader* header = static_cast<BlockHeader*>(raw);
  header->owner = owner;
  return header + 1;
}

bool TooLarge(size_t size) { return size > SIZE_MAX - sizeof(BlockHeader); }

}  // namespace

RequestMemory* CurrentRequestMemory() { return t_current; }

RequestMemoryScope::RequestMemoryScope() : outer_(t_current) { t_current = &memory_; }

// The memory itself goes after this, as the member that it is.
RequestMemoryScope::~RequestMemoryScope() { t_current = outer_; }

void* AllocateBlock(size_t size) { return AllocateBlockIn(t_current, size); }

void* AllocateBlockIn(RequestMemory* owner, size_t size) {
  if (TooLarge(size)) return nullptr;
  const size_t whole = sizeof(BlockHeader) + size;
  return Behind(owner != nullptr ? owner->Allocate(whole) : std::malloc(whole), owner);
}

void* ReallocateBlock(void* block, size_t size) {
  if (block == nullptr) return AllocateBlock(size);
  if (TooLarge(size)) return nullptr;
  BlockHeader* header = HeaderOf(block);
  RequestMemory* const owner = header->owner;
  const size_t whole = sizeof(BlockHeader) + size;
  return Behind(owner != nullptr ? owner->Reallocate(header, whole) : std::realloc(header, whole),
                owner);
}

void ReleaseBlock(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = HeaderOf(block);
  if (header->owner != nullptr) {
    header->owner->Release(header);
  } else {
    std::free(header);
  }
}

}  // namespace platform
