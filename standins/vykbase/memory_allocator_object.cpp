/*
 * Passes requests to malloc and free, raising size 0 to 1 because malloc(0) may return null.
 */
#include "standins/vykbase/memory_allocator_object.h"

#include <cstdlib>

void* VYK_STDCALL MemoryAllocatorObject::Alloc(uint32_t size) {
  return std::malloc(size ? size : 1);
}

vyk::HResult VYK_STDCALL MemoryAllocatorObject::Free(void* memory) {
  std::free(memory);
  return vyk::kS_OK;
}
