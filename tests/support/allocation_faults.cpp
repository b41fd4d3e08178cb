#include "tests/support/allocation_faults.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* memory, size_t size);
}

namespace test_support {

namespace {

struct ThreadCounter {
  bool armed = false;
  bool paused = false;
  AllocationPlan plan;
  uint64_t allocations = 0;
  uint64_t failed = 0;
};

// Plain data, so that reaching it from inside malloc allocates nothing.
thread_local ThreadCounter t_counter;

}  // namespace

// VYK_ALLOCATION_FAULT_TRACE set: where the first failed allocation of each
// armed scope was asked for goes to stderr.
bool TraceFailures() {
  static const bool trace = std::getenv("VYK_ALLOCATION_FAULT_TRACE") != nullptr;
  return trace;
}

// True when this allocation is to fail; counts it when armed.
bool AllocationFails() {
  ThreadCounter& counter = t_counter;
  if (!counter.armed || counter.paused) return false;
  const uint64_t n = ++counter.allocations;
  const AllocationPlan& plan = counter.plan;
  const bool fails = (plan.failure == AllocationFailure::kOnly && n == plan.n) ||
                     (plan.failure == AllocationFailure::kFromOn && n >= plan.n);
  if (fails) {
    ++counter.failed;
    if (counter.failed == 1 && TraceFailures()) {
      counter.paused = true;
      std::fprintf(stderr, "allocation %llu fails here:\n", static_cast<unsigned long long>(n));
      __sanitizer_print_stack_trace();
      counter.paused = false;
    }
  }
  return fails;
}

const char* AllocationFailureName(AllocationFailure failure) {
  switch (failure) {
    case AllocationFailure::kNone:
      return "none";
    case AllocationFailure::kOnly:
      return "only";
    case AllocationFailure::kFromOn:
      return "from-on";
  }
  return "?";
}

AllocationCount::AllocationCount(AllocationPlan plan) {
  t_counter = ThreadCounter();
  t_counter.plan = plan;
  t_counter.armed = true;
}

AllocationCount::~AllocationCount() { t_counter.armed = false; }

uint64_t AllocationCount::Allocations() const { return t_counter.allocations; }
uint64_t AllocationCount::Failed() const { return t_counter.failed; }

AllocationFaultsPaused::AllocationFaultsPaused() : wasPaused_(t_counter.paused) {
  t_counter.paused = true;
}

AllocationFaultsPaused::~AllocationFaultsPaused() { t_counter.paused = wasPaused_; }

uint64_t HeldBytes() { return __sanitizer_get_current_allocated_bytes(); }

bool NoLeaksNow() { return __lsan_do_recoverable_leak_check() == 0; }

}  // namespace test_support

using test_support::AllocationFails;

extern "C" {

void* __wrap_malloc(size_t size) { return AllocationFails() ? nullptr : __real_malloc(size); }

void* __wrap_calloc(size_t count, size_t size) {
  return AllocationFails() ? nullptr : __real_calloc(count, size);
}

// A failing realloc leaves the block as it was, as the C library's does.
void* __wrap_realloc(void* memory, size_t size) {
  return AllocationFails() ? nullptr : __real_realloc(memory, size);
}

}  // extern "C"

namespace {

void* NewBlock(size_t size) {
  if (AllocationFails()) return nullptr;
  return __real_malloc(size ? size : 1);
}

void* NewAlignedBlock(size_t size, std::align_val_t alignment) {
  if (AllocationFails()) return nullptr;
  const auto align = static_cast<size_t>(alignment);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* NewOrThrow(size_t size) {
  void* block = NewBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* NewAlignedOrThrow(size_t size, std::align_val_t alignment) {
  void* block = NewAlignedBlock(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// Every replaceable form, so that none of the sanitizer runtime's own is
// linked beside these.
void* operator new(size_t size) { return NewOrThrow(size); }
void* operator new[](size_t size) { return NewOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return NewAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return NewAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedBlock(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedBlock(size, alignment);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
