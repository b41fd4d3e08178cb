// The guarded form of the pipe objects' heap (VYK_PIPE_HEAP_GUARD=1), which
// the pipe manager's tests run under to catch a write into a pipe object
// after its release (a completion landing in a freed connection, say) where
// it happens. A fault here is taken by a handler that records its address
// and makes the page writable again, so that the test goes on.
#include "standins/vykbase/pipe_object_heap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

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
  for (size_t size : {size_t{1}, size_t{192}, size_t{4096}, size_t{10000}}) {
    auto* block = static_cast<unsigned char*>(pipe_heap::Allocate(size));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % MEMORY_ALLOCATION_ALIGNMENT, 0u) << size;
    EXPECT_EQ(FaultOfWriteAt(block), 0u) << size;
    EXPECT_EQ(FaultOfWriteAt(block + size - 1), 0u) << size;
    pipe_heap::Release(block);
  }
}

TEST_F(PipeObjectHeapGuard, AWriteIntoAReleasedBlockFaultsAtItsAddress) {
  // A fresh block for each write: the handler leaves the page it faulted in writable.
  for (size_t size : {size_t{192}, size_t{10000}}) {
    for (size_t offset : {size_t{0}, size / 2, size - 1}) {
      auto* block = static_cast<unsigned char*>(pipe_heap::Allocate(size));
      pipe_heap::Release(block);
      EXPECT_EQ(FaultOfWriteAt(block + offset), reinterpret_cast<uintptr_t>(block + offset))
          << size << " at " << offset;
    }
  }
}

TEST_F(PipeObjectHeapGuard, AWritePastABlocksEndFaults) {
  auto* block = static_cast<unsigned char*>(pipe_heap::Allocate(192));
  unsigned char* end = block + 192;
  EXPECT_EQ(FaultOfWriteAt(end), reinterpret_cast<uintptr_t>(end));
  pipe_heap::Release(block);
}

TEST_F(PipeObjectHeapGuard, AReleasedBlocksAddressIsNeverHandedOutAgain) {
  void* first = pipe_heap::Allocate(192);
  pipe_heap::Release(first);
  for (int i = 0; i < 64; ++i) {
    void* next = pipe_heap::Allocate(192);
    EXPECT_NE(next, first);
    pipe_heap::Release(next);
  }
}

}  // namespace
