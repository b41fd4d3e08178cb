// The base library's memory allocator: malloc and free. Portable.
#pragma once

#include "abi/IBaseLibrary.h"
#include "abi/process_object.h"

class MemoryAllocatorObject : public ProcessObject<IMemoryAllocator> {
 public:
  void* VYK_STDCALL Alloc(uint32_t size) override;
  vyk::HResult VYK_STDCALL Free(void* memory) override;
};
