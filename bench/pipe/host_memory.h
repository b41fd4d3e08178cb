// The private memory of another process (the service's host), sampled.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

// Bytes of private memory the process holds now; 0 when it cannot be read.
// Wine reports no private usage of another process (it reads 0), only its
// working set (the resident memory of the Unix process): that is taken then.
uint64_t PrivateBytes(HANDLE process);

// "private" or "working set": which of the two PrivateBytes reads here.
const char* PrivateBytesSource(HANDLE process);

// Samples PrivateBytes every millisecond from a thread of its own between
// construction and Stop, keeping the highest value.
class PeakSampler {
 public:
  explicit PeakSampler(HANDLE process);
  ~PeakSampler();
  uint64_t Stop();  // the peak

 private:
  HANDLE process_;
  std::atomic<bool> running_{true};
  std::atomic<uint64_t> peak_{0};
  std::thread thread_;
};
