// Free pages of the C runtime's heap go back to the system below a block
// that stays in use, and the heap serves on as before.
#include <malloc.h>
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/heap_pages.h"

namespace {

// Blocks of this size stay in the heap's segments (larger ones get pages of
// their own, which the heap gives back itself when they are freed).
constexpr size_t kBlock = 96 * 1024;
constexpr size_t kBlocks = 256;

size_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize;
}

// Every other block of a run freed: each freed one lies between two in use,
// so the heap can give back none of its pages by itself.
struct HalfFreed {
  std::vector<unsigned char*> kept;
  HalfFreed() {
    std::vector<void*> freed;
    for (size_t i = 0; i < kBlocks; ++i) {
      void* block = std::malloc(kBlock);
      std::memset(block, static_cast<int>(i & 0xff), kBlock);
      if (i % 2 == 0) {
        freed.push_back(block);
      } else {
        kept.push_back(static_cast<unsigned char*>(block));
      }
    }
    for (void* block : freed) std::free(block);
  }
  ~HalfFreed() {
    for (unsigned char* block : kept) std::free(block);
  }
  bool KeptIntact() const {
    for (size_t k = 0; k < kept.size(); ++k) {
      const unsigned char expected = static_cast<unsigned char>((2 * k + 1) & 0xff);
      for (size_t i = 0; i < kBlock; ++i) {
        if (kept[k][i] != expected) return false;
      }
    }
    return true;
  }
};

TEST(HeapPages, FreedBlocksBelowBlocksInUseAreGivenBackAndTheHeapServesOn) {
  const HalfFreed heap;
  const size_t residentBefore = ResidentBytes();
  SetLastError(1234);
  const size_t released = platform::ReleaseFreeHeapPages();
  EXPECT_EQ(GetLastError(), 1234u);
  // Nearly all of the freed blocks: only their edges stay.
  EXPECT_GE(released, kBlocks / 2 * kBlock * 3 / 4);
  EXPECT_LE(ResidentBytes() + released / 2, residentBefore);
  EXPECT_TRUE(heap.KeptIntact());
  const HANDLE crtHeap = reinterpret_cast<HANDLE>(_get_heap_handle());
  EXPECT_TRUE(HeapValidate(crtHeap, 0, nullptr));
  // The pages given back are the heap's to hand out again.
  std::vector<void*> again;
  for (size_t i = 0; i < kBlocks; ++i) {
    again.push_back(std::malloc(kBlock));
    ASSERT_NE(again.back(), nullptr);
    std::memset(again.back(), 0xa5, kBlock);
  }
  for (void* block : again) std::free(block);
  EXPECT_TRUE(HeapValidate(crtHeap, 0, nullptr));
}

}  // namespace
