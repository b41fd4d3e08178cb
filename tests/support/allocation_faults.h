// A failing allocator for native test programs: every operator new and
// new[] (the nothrow and aligned forms too) and every malloc, calloc and
// realloc of the program's own code (the product's layers, the stand-ins
// linked in, among them the base library's allocator object that the test
// binding hands out) goes through one counter. A test arms it on its thread,
// runs something, and reads how many allocations that took; armed with a
// plan it fails the Nth allocation alone, or the Nth and every one after it:
// operator new then throws std::bad_alloc, the nothrow forms and the C
// functions answer null.
//
//   test_support::AllocationCount count;             // counts, fails none
//   RunRequest();
//   for (uint64_t n = 1; n <= count.Allocations(); ++n) {
//     test_support::AllocationCount failing({AllocationFailure::kOnly, n});
//     RunRequest();
//   }
//
// Only allocations on the thread that armed it are counted or failed, so that
// other threads of the program go on as before. Allocations the test itself
// makes while armed (recording a frame it was sent, say) are kept out with an
// AllocationFaultsPaused scope.
//
// With VYK_ALLOCATION_FAULT_TRACE set in the environment, where the first
// failed allocation of each armed scope was asked for goes to stderr.
//
// Link the target vyk_allocation_faults (native builds only): it replaces
// operator new and delete for the whole program and wraps the C functions
// at link time (--wrap), which reaches the code of the program's own objects
// and libraries; the C and C++ runtime libraries' own calls of malloc are
// not counted (their operator new calls are).
#pragma once

#include <cstdint>

namespace test_support {

enum class AllocationFailure {
  kNone,    // count only
  kOnly,    // fail allocation N alone
  kFromOn,  // fail allocation N and every one after it
};

struct AllocationPlan {
  AllocationFailure failure = AllocationFailure::kNone;
  uint64_t n = 0;  // counted from 1
};

const char* AllocationFailureName(AllocationFailure failure);

// Arms the allocator on this thread for its lifetime, counting from zero.
// Scopes do not nest.
class AllocationCount {
 public:
  explicit AllocationCount(AllocationPlan plan = {});
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // Allocations asked for so far (failed ones included) and those failed.
  uint64_t Allocations() const;
  uint64_t Failed() const;
};

// Allocations on this thread in its lifetime are neither counted nor failed.
class AllocationFaultsPaused {
 public:
  AllocationFaultsPaused();
  ~AllocationFaultsPaused();
  AllocationFaultsPaused(const AllocationFaultsPaused&) = delete;
  AllocationFaultsPaused& operator=(const AllocationFaultsPaused&) = delete;

 private:
  bool wasPaused_;
};

// Bytes held by the program's allocations now (the sanitizer's own count):
// what a run left behind shows as the difference.
uint64_t HeldBytes();
// Runs the leak checker now; true when it found no leak (it then prints
// nothing). The leaks it reports are reported again at exit.
bool NoLeaksNow();

}  // namespace test_support
