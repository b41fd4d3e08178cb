// For tests of the host: allocations made while a request is served failing,
// as in a 32-bit process near the end of its address space.
// VYK_FAIL_ALLOCATIONS="TEXT:FIRST:STEP" picks the requests whose bytes
// contain TEXT; of the Kth of them (K from 0, those not counted left out,
// see below), allocation FIRST + K * STEP alone fails, counted from 1 over
// the allocations of the thread that serves it while the service handles it
// (its answer's sending among them); with FIRST written "FIRST+", that one
// and every later one of the request fail (but see CountFails in the .cpp
// for a module's first such failure on a thread). FIRST 0 fails none and
// only counts. Up to four such plans may follow each
// other, separated by semicolons: a request is picked by the first whose
// TEXT it contains, and each plan counts its own K.
// Counted are the C runtime's malloc, calloc and realloc and the system's
// HeapAlloc and HeapReAlloc as called by this library (its allocator object,
// its operator new, the pipe objects' heap) and by the service's module (its
// operator new, its requests' heaps): their imports are redirected the first
// time a request is served. After each picked request a line on stderr says
// its number among all picked ones, the allocation that was to fail, how
// many it made and how many failed; the first failing allocation's line
// says where it was asked for (module and offset). A thread's first picked
// request fails nothing ("allocation 0 to fail") and is not counted: the
// static runtime's setup of a thread for a module cannot take a failure
// (the constructor says why). Unset, nothing is counted.
#pragma once

#include <cstdint>

// Counts and fails the allocations of this thread while it lives, when the
// request is one of those picked.
class RequestAllocationFaults {
 public:
  RequestAllocationFaults(const void* data, uint32_t size);
  ~RequestAllocationFaults();
  RequestAllocationFaults(const RequestAllocationFaults&) = delete;
  RequestAllocationFaults& operator=(const RequestAllocationFaults&) = delete;

  // Called by the redirected allocations, with the bit of the module that
  // asks (0 for another): true when this one is to fail, with *first
  // telling whether it is the request's first to fail.
  bool CountFails(uintptr_t module, bool* first);

 private:
  bool picked_ = false;
  bool onward_ = false;         // every allocation from failing_ on fails
  uint64_t failingCount_ = 1;   // from failing_ on
  bool twoInARow_ = false;      // its module's first failure from one on
  uintptr_t firstModule_ = 0;   // the first failing one's
  uint64_t number_ = 0;   // among the picked requests
  uint64_t failing_ = 0;  // 0: none
  uint64_t allocations_ = 0;
  uint64_t failed_ = 0;
};
