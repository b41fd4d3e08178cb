// The guarded form of the pipe objects' heap (VYK_PIPE_HEAP_GUARD=1), which
// the pipe manager's tests run under to catch a write into a pipe object or
// a read buffer after its release (a completion landing in a freed
// connection or buffer, say) where it happens. A fault here is taken by a handler that records its address
// and makes the page writable again, so that the test goes on.
#include "standins/vykbase/pipe_object_heap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Volatile: the handler reads and writes them between the test's own accesses.
volatile uintptr_t expectedFault = 0;
volatile uintptr_t faultedAt = 0;

LONG CALLBACK TakeExpectedFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2 ||
      record->ExceptionInformation[1] != expectedFault)
    return EXCEPTION_CONTINUE_SEARCH;
  faultedAt = record->ExceptionInformation[1];
  if (VirtualAlloc(reinterpret_cast<void*>(faultedAt & ~uintptr_t{4095}), 4096, MEM_COMMIT,
                   PAGE_READWRITE) == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The two kinds of guarded block, and their sizes worth a look: a block of
// a page or less, one of several pages, and a long message's buffer, which
// has a reservation of its own.
struct Kind {
  const char* name;
  void* (*allocate)(size_t);
  void (*release)(void*);
  std::vector<size_t> sizes;
};
const Kind kKinds[] = {
    {"pipe object", pipe_heap::Allocate, pipe_heap::Release, {192, 10000}},
    {"read buffer", pipe_heap::AllocateReadBuffer, pipe_heap::ReleaseReadBuffer,
     {192, 10000, 2u << 20}},
};

class PipeObjectHeapGuard : public testing::Test {
 protected:
  void SetUp() override {
    if (!pipe_heap::Guarded()) GTEST_SKIP() << "runs under VYK_PIPE_HEAP_GUARD=1";
    handler_ = AddVectoredExceptionHandler(1, TakeExpectedFault);
    faultedAt = 0;
  }
  void TearDown() override {
    if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
  }

  // Writes one byte at `address` and says where it faulted (0: it did not).
  static uintptr_t FaultOfWriteAt(unsigned char* address) {
    expectedFault = reinterpret_cast<uintptr_t>(address);
    faultedAt = 0;
    *static_cast<volatile unsigned char*>(address) = 0x5A;
    expectedFault = 0;
    return faultedAt;
  }

 private:
  void* handler_ = nullptr;
};

TEST_F(PipeObjectHeapGuard, WritesIntoABlockInUseDoNotFault) {
  for (const Kind& kind : kKinds) {
    std::vector<size_t> sizes = kind.sizes;
    sizes.insert(sizes.end(), {1, 4096});
    for (size_t size : sizes) {
      auto* block = static_cast<unsigned char*>(kind.allocate(size));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % MEMORY_ALLOCATION_ALIGNMENT, 0u)
          << kind.name << " " << size;
      EXPECT_EQ(FaultOfWriteAt(block), 0u) << kind.name << " " << size;
      EXPECT_EQ(FaultOfWriteAt(block + size - 1), 0u) << kind.name << " " << size;
      kind.release(block);
    }
  }
}

TEST_F(PipeObjectHeapGuard, AWriteIntoAReleasedBlockFaultsAtItsAddress) {
  // A fresh block for each write: the handler leaves the page it faulted in writable.
  for (const Kind& kind : kKinds) {
    for (size_t size : kind.sizes) {
      for (size_t offset : {size_t{0}, size / 2, size - 1}) {
        auto* block = static_cast<unsigned char*>(kind.allocate(size));
        kind.release(block);
        EXPECT_EQ(FaultOfWriteAt(block + offset), reinterpret_cast<uintptr_t>(block + offset))
            << kind.name << " " << size << " at " << offset;
      }
    }
  }
}

TEST_F(PipeObjectHeapGuard, AWritePastABlocksEndFaults) {
  for (const Kind& kind : kKinds) {
    for (size_t size : kind.sizes) {
      auto* block = static_cast<unsigned char*>(kind.allocate(size));
      unsigned char* end = block + size;
      EXPECT_EQ(FaultOfWriteAt(end), reinterpret_cast<uintptr_t>(end)) << kind.name << " " << size;
      kind.release(block);
    }
  }
}

TEST_F(PipeObjectHeapGuard, AReleasedBlocksAddressIsNeverHandedOutAgain) {
  for (const Kind& kind : kKinds) {
    void* first = kind.allocate(192);
    kind.release(first);
    for (int i = 0; i < 64; ++i) {
      void* next = kind.allocate(192);
      EXPECT_NE(next, first) << kind.name;
      kind.release(next);
    }
  }
}

}  // namespace
